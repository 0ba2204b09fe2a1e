// Waiting and timing through the strategy module's own `time` and `datetime`,
// read as its globals at each use, so a test can swap them for recorders.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"

namespace varnel::host {

class Clock {
public:
    using Time = pyglue::Ref;

    explicit Clock(PyObject* module) : module_(module) {}

    // time.time()
    Time now() const;
    // time.sleep(seconds), with the pause passed as the int or float it is written as.
    void sleep(long seconds) const;
    void sleep(double seconds) const;
    // datetime.now().strftime(format)
    pyglue::Ref today(const char* format) const;

private:
    void sleep_for(PyObject* seconds) const;
    PyObject* module_;
};

}  // namespace varnel::host
