// A module that calls a function of the interpreter's internals which
// python312.dll does not export (its internal headers declare it without
// PyAPI_FUNC): the Windows link check must refuse it, naming the function.
#include <Python.h>

extern "C" PyObject *_PyDict_FromKeys(PyObject *type, PyObject *keys, PyObject *value);

static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "calls_internal", nullptr, -1, nullptr,
                                 nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit_calls_internal() {
    PyObject *module = PyModule_Create(&definition);
    PyObject *keys = module ? PyTuple_New(0) : nullptr;
    PyObject *empty = keys ? _PyDict_FromKeys(reinterpret_cast<PyObject *>(&PyDict_Type), keys, Py_None) : nullptr;
    Py_XDECREF(keys);
    Py_XDECREF(empty);
    return module;
}
