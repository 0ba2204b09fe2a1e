// Calls into the host's automation module. `Drovane` is read as a global of
// the strategy module and the operation looked up by name at every call, so a
// host (or a test) may swap either at any time.
#pragma once
#include <Python.h>

#include "pyglue/calls.hpp"
#include "pyglue/globals.hpp"

namespace varnel::host {

template <class... Args>
pyglue::Ref drovane(PyObject* module, const char* operation, Args... args) {
    pyglue::Ref automation = pyglue::global(module, "Drovane");
    pyglue::Ref fn = pyglue::getattr(automation.get(), operation);
    return pyglue::call(fn.get(), args...);
}

// As drovane(), with keyword arguments given as a dict.
template <class... Args>
pyglue::Ref drovane_with_keywords(PyObject* module, const char* operation, PyObject* keywords, Args... args) {
    pyglue::Ref automation = pyglue::global(module, "Drovane");
    pyglue::Ref fn = pyglue::getattr(automation.get(), operation);
    pyglue::Ref positional = pyglue::check(PyTuple_Pack(sizeof...(Args), static_cast<PyObject*>(args)...));
    return pyglue::check(PyObject_Call(fn.get(), positional.get(), keywords));
}

}  // namespace varnel::host
