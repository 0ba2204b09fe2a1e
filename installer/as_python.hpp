// Small pieces of Python statements the installer performs on objects that
// Python code hands it (a replaced open, os function or file object may
// answer with anything), with the errors plain Python gives for them.
#pragma once
#include <Python.h>

#include "pyglue/error.hpp"

namespace installer {

// f"{value}"
inline pyglue::Ref formatted(PyObject* value) {
    pyglue::Ref empty = pyglue::check(PyUnicode_FromString(""));
    return pyglue::check(PyObject_Format(value, empty.get()));
}

}  // namespace installer
