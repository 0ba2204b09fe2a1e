// The Varnel module: its two-step initialisation and the entry points it publishes.
#include <Python.h>

#include "pyglue/calls.hpp"
#include "pyglue/module_init.hpp"
#include "strategy/entry_points.hpp"

namespace {

using pyglue::Ref;

constexpr int kCallConv = METH_VARARGS | METH_KEYWORDS;

#define VARNEL_ENTRY(name, doc) \
    PyMethodDef { #name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(varnel::name)), kCallConv, doc }

// In publication order.
PyMethodDef entry_points[] = {
    VARNEL_ENTRY(read_data_from_file, nullptr),
    VARNEL_ENTRY(process_varnel_data, varnel::process_varnel_data_doc),
    VARNEL_ENTRY(Varnel_Strategy, nullptr),
    VARNEL_ENTRY(Varnel_Simulator, nullptr),
    VARNEL_ENTRY(Varnel_Percentage, nullptr),
    VARNEL_ENTRY(Varnel_Optimal_Base_Unit, nullptr),
};

pyglue::SingleInit init_state(
    "Module 'Varnel' has already been imported. Re-initialisation is not supported.");

PyObject* create_module(PyObject* spec, PyModuleDef*) { return init_state.create(spec); }

void run_body(PyObject* module) {
    pyglue::register_module(module, "Varnel");
    pyglue::import_into(module, "Drovane", "Drovane");
    pyglue::import_into(module, "time", "time");
    pyglue::import_into(module, "random", "random");
    pyglue::import_into(module, "os", "os");
    pyglue::import_into(module, "json", "json");
    {
        // `from datetime import datetime`: the attribute is the class itself.
        Ref name = pyglue::check(PyUnicode_FromString("datetime"));
        Ref fromlist = pyglue::check(Py_BuildValue("(s)", "datetime"));
        Ref mod = pyglue::check(
            PyImport_ImportModuleLevelObject(name.get(), PyModule_GetDict(module), nullptr, fromlist.get(), 0));
        Ref cls = pyglue::getattr(mod.get(), "datetime");
        pyglue::check_status(PyModule_AddObjectRef(module, "datetime", cls.get()));
    }
    pyglue::import_into(module, "ast", "ast");
    pyglue::import_into(module, "Live_Graph", "Live_Graph");
    pyglue::check_status(PyModule_AddIntConstant(module, "test", 0));
    for (PyMethodDef& def : entry_points) pyglue::add_function(module, &def);
}

int exec_module(PyObject* module) { return init_state.exec(module, run_body); }

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "Varnel", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_Varnel() { return PyModuleDef_Init(&module_def); }
