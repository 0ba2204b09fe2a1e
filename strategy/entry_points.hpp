// The six functions the module publishes, each with the interpreter's
// METH_VARARGS | METH_KEYWORDS signature. One file implements each concern.
#pragma once
#include <Python.h>

namespace varnel {

PyObject* read_data_from_file(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* process_varnel_data(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Strategy(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Simulator(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Percentage(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* Varnel_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs);

extern const char process_varnel_data_doc[];

}  // namespace varnel
