// Attribute access and calls, each returning an owned reference or throwing.
#pragma once
#include <Python.h>

#include "error.hpp"
#include "globals.hpp"

namespace pyglue {

inline Ref getattr(PyObject* obj, const char* name) { return check(PyObject_GetAttrString(obj, name)); }

// getattr(obj, name) when hasattr(obj, name) holds, else an empty Ref: only
// an AttributeError means "no such attribute", any other error propagates.
inline Ref optional_attr(PyObject* obj, const char* name) {
    PyObject* value = PyObject_GetAttrString(obj, name);
    if (value == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrOccurred{};
        PyErr_Clear();
    }
    return Ref::steal(value);
}

// obj.name(args...), the method looked up at this very call.
template <class... Args>
Ref call_method(PyObject* obj, const char* name, Args... args) {
    Ref method = getattr(obj, name);
    return check(PyObject_CallFunctionObjArgs(method.get(), static_cast<PyObject*>(args)..., nullptr));
}

template <class... Args>
Ref call(PyObject* callable, Args... args) {
    return check(PyObject_CallFunctionObjArgs(callable, static_cast<PyObject*>(args)..., nullptr));
}

// print(line) as the module's own code would call it.
inline void print(PyObject* module, PyObject* line) {
    Ref print_fn = global(module, "print");
    call(print_fn.get(), line);
}
inline void print(PyObject* module, const char* text) {
    Ref line = check(PyUnicode_FromString(text));
    print(module, line.get());
}

inline Ref import(const char* name) { return check(PyImport_ImportModule(name)); }

}  // namespace pyglue
