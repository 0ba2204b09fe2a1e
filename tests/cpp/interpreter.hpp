// An embedded interpreter for C++ tests of code that works on Python objects.
#pragma once
#include <Python.h>
#include <gtest/gtest.h>

#include "pyglue/error.hpp"

namespace testing {

class InterpreterEnvironment : public Environment {
public:
    void SetUp() override { Py_Initialize(); }
    void TearDown() override { Py_Finalize(); }
};

// The value of a Python expression (evaluated with the builtins in scope).
inline pyglue::Ref eval(const char* expr) {
    pyglue::Ref globals = pyglue::check(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    PyObject* value = PyRun_String(expr, Py_eval_input, globals.get(), globals.get());
    if (value == nullptr) {
        PyErr_Print();
        ADD_FAILURE() << "cannot evaluate " << expr;
        return pyglue::Ref();
    }
    return pyglue::Ref::steal(value);
}

inline std::string repr(PyObject* x) {
    pyglue::Ref text = pyglue::check(PyObject_Repr(x));
    return PyUnicode_AsUTF8(text.get());
}

}  // namespace testing
