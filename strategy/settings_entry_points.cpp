/*
 * Both entry points bind their single argument and then raise NotImplementedError, all inside
 * pyglue::boundary. Binding comes first, so a call whose arguments do not fit fails on those
 * before reaching the raise.
 */
#include "pyglue/args.hpp"
#include "strategy/entry_points.hpp"

namespace varnel {

const char process_varnel_data_doc[] = "todo";

PyObject* read_data_from_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        pyglue::bind_single_arg("read_data_from_file", args, kwargs);
        pyglue::raise(PyExc_NotImplementedError, "x");
    });
}
PyObject* process_varnel_data(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        pyglue::bind_single_arg("process_varnel_data", args, kwargs);
        pyglue::raise(PyExc_NotImplementedError, "x");
    });
}

}  // namespace varnel
