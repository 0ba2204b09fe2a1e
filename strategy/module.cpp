// The Varnel module: its two-step initialisation and the entry points it publishes.
#include <Python.h>

#include "pyglue/calls.hpp"
#include "pyglue/module_init.hpp"
#include "strategy/entry_points.hpp"

namespace {

using pyglue::function_def;
using pyglue::Ref;

// In publication order.
PyMethodDef entry_points[] = {
    function_def("read_data_from_file", varnel::read_data_from_file),
    function_def("process_varnel_data", varnel::process_varnel_data, varnel::process_varnel_data_doc),
    function_def("Varnel_Strategy", varnel::Varnel_Strategy),
    function_def("Varnel_Simulator", varnel::Varnel_Simulator),
    function_def("Varnel_Percentage", varnel::Varnel_Percentage),
    function_def("Varnel_Optimal_Base_Unit", varnel::Varnel_Optimal_Base_Unit),
};

// The body runs top to bottom, and the entry points come last, once the names they look up at run
// time are in place. optimal_base_unit, for one, reads Drovane from this module's globals.
void run_body(PyObject* module) {
    pyglue::register_module(module, "Varnel");
    pyglue::import_into(module, "Drovane", "Drovane");
    pyglue::import_into(module, "time", "time");
    // Looked up again by name for the offline draws: they use the fast generator only while this
    // entry is a real module whose randint is the standard one.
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
        // AddObjectRef takes a reference of its own, so cls can still release its own at the end
        // of the block.
        pyglue::check_status(PyModule_AddObjectRef(module, "datetime", cls.get()));
    }
    pyglue::import_into(module, "ast", "ast");
    pyglue::import_into(module, "Live_Graph", "Live_Graph");
    // Published for the host as 0; nothing in the module reads it.
    pyglue::check_status(PyModule_AddIntConstant(module, "test", 0));
    // The loop binds by reference because a CPython function object keeps the pointer to its
    // PyMethodDef; the address of a loop copy would dangle.
    for (PyMethodDef& def : entry_points) pyglue::add_function(module, &def);
}

constexpr pyglue::ModuleSpec VARNEL{
    .name = "Varnel",
    .already_imported = "Module 'Varnel' has already been imported. Re-initialisation is not supported.",
    .body = run_body,
};

}  // namespace

// The import system finds this symbol as PyInit_ plus the module name, so the two must change
// together.
PyMODINIT_FUNC PyInit_Varnel() { return pyglue::SingleInitModule<VARNEL>::init(); }
