// Argument binding for METH_VARARGS | METH_KEYWORDS functions, with the
// interpreter's usual messages filled with the bare function name.
#pragma once
#include <Python.h>

#include <array>
#include <cstring>

#include "error.hpp"

namespace pyglue {

// All parameters required, by position or by name; no defaults.
// Returns borrowed references, in parameter order.
template <std::size_t N>
std::array<PyObject*, N> bind_args(const char* func, const std::array<const char*, N>& names,
                                   PyObject* args, PyObject* kwargs) {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    const auto count_error = [&](Py_ssize_t given) {
        raise_format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                     func, "exactly", static_cast<Py_ssize_t>(N), N == 1 ? "" : "s", given);
    };

    std::array<PyObject*, N> values{};
    if (nargs > static_cast<Py_ssize_t>(N) || (nkw == 0 && nargs != static_cast<Py_ssize_t>(N)))
        count_error(nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) values[i] = PyTuple_GET_ITEM(args, i);
    if (nkw == 0) return values;

    // Fill the remaining parameters by name; the first missing one is the count error.
    Py_ssize_t unused = nkw;
    for (std::size_t i = static_cast<std::size_t>(nargs); i < N; ++i) {
        PyObject* v = PyDict_GetItemString(kwargs, names[i]);
        if (v == nullptr) count_error(static_cast<Py_ssize_t>(i));
        values[i] = v;
        --unused;
    }
    if (unused == 0) return values;

    // Some keyword matched nothing we filled: name the first culprit.
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            raise_format(PyExc_TypeError, "%.200s() keywords must be strings", func);
        }
        std::size_t index = N;
        for (std::size_t i = 0; i < N; ++i) {
            if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
                index = i;
                break;
            }
        }
        if (index == N) {
            raise_format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", func, key);
        }
        if (index < static_cast<std::size_t>(nargs)) {
            raise_format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", func, key);
        }
    }
    return values;
}

// The calling rule of a one-parameter function: one positional argument, no keywords.
inline PyObject* bind_single_arg(const char* func, PyObject* args, PyObject* kwargs) {
    if (kwargs && PyDict_GET_SIZE(kwargs) != 0) {
        raise_format(PyExc_TypeError, "%.200s() takes no keyword arguments", func);
    }
    if (PyTuple_GET_SIZE(args) != 1) {
        raise_format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)", func,
                     PyTuple_GET_SIZE(args));
    }
    return PyTuple_GET_ITEM(args, 0);
}

}  // namespace pyglue
