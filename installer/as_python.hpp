// Small pieces of Python statements the installer performs on objects that
// Python code hands it (a replaced open, os function or file object may
// answer with anything), with the errors plain Python gives for them.
#pragma once
#include <Python.h>

#include <utility>

#include "pyglue/calls.hpp"
#include "pyglue/error.hpp"
#include "pyglue/globals.hpp"

namespace installer {

// `first, second = value`, with the interpreter's own unpacking errors.
inline std::pair<pyglue::Ref, pyglue::Ref> unpack_two(PyObject* value) {
    using pyglue::Ref;
    Ref iterator = Ref::steal(PyObject_GetIter(value));
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(value)->tp_iter == nullptr &&
            !PySequence_Check(value)) {
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                         Py_TYPE(value)->tp_name);
        }
        throw pyglue::PyErrOccurred{};
    }
    Ref items[2];
    for (int got = 0; got < 2; ++got) {
        items[got] = Ref::steal(PyIter_Next(iterator.get()));
        if (!items[got]) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
            throw pyglue::PyErrOccurred{};
        }
    }
    Ref extra = Ref::steal(PyIter_Next(iterator.get()));
    if (extra) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        throw pyglue::PyErrOccurred{};
    }
    if (PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    return {std::move(items[0]), std::move(items[1])};
}

// f"{value}"
inline pyglue::Ref formatted(PyObject* value) {
    pyglue::Ref empty = pyglue::check(PyUnicode_FromString(""));
    return pyglue::check(PyObject_Format(value, empty.get()));
}

// print(line), with print looked up as the module's own code would.
inline void print_line(PyObject* module, PyObject* line) {
    pyglue::Ref print = pyglue::global(module, "print");
    pyglue::call(print.get(), line);
}

}  // namespace installer
