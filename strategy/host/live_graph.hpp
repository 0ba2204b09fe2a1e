// The host's live statistics window: the class `LiveGraph` of the strategy
// module's `Live_Graph` attribute, read when the window is made; each window
// operation is looked up on the window object at every call.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"

namespace varnel::host {

class LiveGraph {
public:
    // LiveGraph("Live Stats", label, icon, initial_balance)
    static LiveGraph open(PyObject* module, PyObject* label, PyObject* initial_balance);

    void update_graph(PyObject* label, PyObject* xs, PyObject* ys, PyObject* stake) const;
    void keep_alive() const;
    void run() const;

private:
    explicit LiveGraph(pyglue::Ref window) : window_(std::move(window)) {}
    pyglue::Ref window_;
};

}  // namespace varnel::host
