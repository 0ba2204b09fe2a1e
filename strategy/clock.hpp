// Waiting and timing through the strategy module's own `time` and `datetime`
// attributes, read at each use, so a test can swap them for recorders.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"

namespace varnel::clock {

// time.sleep(seconds). The pauses are passed as the int or float they are
// written as: sleep_int(m, 7) sleeps time.sleep(7), sleep_float(m, 0.2) time.sleep(0.2).
void sleep(PyObject* module, PyObject* seconds);
void sleep_int(PyObject* module, long seconds);
void sleep_float(PyObject* module, double seconds);

// time.time()
pyglue::Ref wall_clock(PyObject* module);

// datetime.now().strftime(format)
pyglue::Ref today(PyObject* module, const char* format);

}  // namespace varnel::clock
