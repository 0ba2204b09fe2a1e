// Iteration as Python statements do it: `a, b = x`, `for x in xs` and `for _ in range(n)`.
#pragma once
#include <Python.h>

#include <array>
#include <cstddef>

#include "error.hpp"

namespace pyglue {

// `v0, ..., vN-1 = x`, with the interpreter's own errors and messages.
template <std::size_t N>
std::array<Ref, N> unpack(PyObject* x) {
    Ref iterator = Ref::steal(PyObject_GetIter(x));
    if (!iterator) {
        if (PyErr_ExceptionMatches(PyExc_TypeError) && Py_TYPE(x)->tp_iter == nullptr && !PySequence_Check(x)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(x)->tp_name);
        }
        throw PyErrOccurred{};
    }
    std::array<Ref, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = Ref::steal(PyIter_Next(iterator.get()));
        if (!values[i]) {
            if (!PyErr_Occurred())
                raise_format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)",
                             static_cast<Py_ssize_t>(N), static_cast<Py_ssize_t>(i));
        }
    }
    Ref extra = Ref::steal(PyIter_Next(iterator.get()));
    if (extra) {
        raise_format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(N));
    }
    if (PyErr_Occurred()) throw PyErrOccurred{};
    return values;
}

// `for item in iterable: f(item)`, with the interpreter's errors.
template <class F>
void for_each(PyObject* iterable, F&& f) {
    Ref iterator = check(PyObject_GetIter(iterable));
    while (PyObject* raw = PyIter_Next(iterator.get())) {
        Ref item = Ref::steal(raw);
        f(item.get());
    }
    if (PyErr_Occurred()) throw PyErrOccurred{};
}

// How many passes `for _ in range(n)` makes: n must be an integer (TypeError
// otherwise); a negative n makes none, and a count beyond Py_ssize_t is
// treated as endless, as it is in practice.
inline Py_ssize_t range_count(PyObject* n) {
    Ref index = check(PyNumber_Index(n));
    const Py_ssize_t count = PyNumber_AsSsize_t(index.get(), nullptr);
    return count < 0 ? 0 : count;
}

}  // namespace pyglue
