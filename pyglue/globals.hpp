// Names as a module's own Python code sees them: the module's globals first,
// then the interpreter's builtins, never the builtins of whoever called us.
#pragma once
#include <Python.h>

#include "error.hpp"

namespace pyglue {

// The interpreter's `builtins` module dict (borrowed; the module lives as long
// as the interpreter). Taken from sys.modules, not imported: an import would
// go through the calling frame's __import__.
inline PyObject* builtins_dict() {
    Ref builtins = Ref::steal(PyImport_GetModule(Ref::steal(PyUnicode_FromString("builtins")).get()));
    if (!builtins || !PyModule_Check(builtins.get())) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "lost sys.modules['builtins']");
        throw PyErrOccurred{};
    }
    return PyModule_GetDict(builtins.get());
}

// `name` read as a global of `module`: its attribute, then the builtin, or
// NameError with the interpreter's wording.
inline Ref global(PyObject* module, const char* name) {
    Ref key = check(PyUnicode_FromString(name));
    PyObject* value = PyDict_GetItemWithError(PyModule_GetDict(module), key.get());
    if (value == nullptr && !PyErr_Occurred()) value = PyDict_GetItemWithError(builtins_dict(), key.get());
    if (value == nullptr) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw PyErrOccurred{};
    }
    return Ref::borrow(value);
}

}  // namespace pyglue
