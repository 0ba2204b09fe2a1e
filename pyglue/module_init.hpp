// The initialisation rules both modules share: one interpreter per process,
// the module body run at most once, the module object reused afterwards.
#pragma once
#include <Python.h>

#include <new>

#include "calls.hpp"
#include "error.hpp"

namespace pyglue {

class SingleInit {
public:
    // `already_imported` is the RuntimeError text for a second execute step.
    explicit constexpr SingleInit(const char* already_imported) : already_imported_(already_imported) {}

    // Py_mod_create: refuses a second interpreter, returns the module once it exists.
    PyObject* create(PyObject* spec) noexcept {
        const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id == -1) return nullptr;
        if (interpreter_id_ == -1) {
            interpreter_id_ = id;
        } else if (interpreter_id_ != id) {
            PyErr_SetString(PyExc_ImportError,
                            "Interpreter change detected - this module can only be loaded into one "
                            "interpreter per process.");
            return nullptr;
        }
        if (module_ != nullptr) return Py_NewRef(module_);
        return boundary([&] {
            Ref name = check(PyObject_GetAttrString(spec, "name"));
            Ref module = check(PyModule_NewObject(name.get()));
            copy_spec_attr(spec, "loader", module.get(), "__loader__", true);
            copy_spec_attr(spec, "origin", module.get(), "__file__", true);
            copy_spec_attr(spec, "parent", module.get(), "__package__", true);
            copy_spec_attr(spec, "submodule_search_locations", module.get(), "__path__", false);
            return module;
        });
    }

    // Py_mod_exec: runs `body` once, for the first module object only. A body
    // that fails discards its module object, so a later import may try again.
    int exec(PyObject* module, void (*body)(PyObject*)) noexcept {
        if (module_ != nullptr) {
            if (module_ == module) return 0;
            PyErr_SetString(PyExc_RuntimeError, already_imported_);
            return -1;
        }
        module_ = Py_NewRef(module);
        try {
            body(module);
            return 0;
        } catch (const PyErrOccurred&) {
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        }
        Py_CLEAR(module_);
        return -1;
    }

private:
    static void copy_spec_attr(PyObject* spec, const char* from, PyObject* module, const char* to,
                               bool allow_none) {
        Ref value = optional_attr(spec, from);
        if (value && (allow_none || value.get() != Py_None))
            check_status(PyObject_SetAttrString(module, to, value.get()));
    }

    const char* already_imported_;
    int64_t interpreter_id_ = -1;
    PyObject* module_ = nullptr;  // strong, kept for the life of the process
};

// What tells one of our modules apart: its name, the refusal of a second
// execute step, and the module body run once.
struct ModuleSpec {
    const char* name;
    const char* already_imported;
    void (*body)(PyObject* module);
};

// The module definition of a single-initialisation module, written once for
// all of ours: create and execute steps and no methods table (the body adds
// its functions). No multiple-interpreter slot: our own refusal text stands.
template <const ModuleSpec& Spec>
struct SingleInitModule {
    static inline SingleInit state{Spec.already_imported};

    static PyObject* create(PyObject* spec, PyModuleDef*) { return state.create(spec); }
    static int exec(PyObject* module) { return state.exec(module, Spec.body); }

    static inline PyModuleDef_Slot slots[] = {
        {Py_mod_create, reinterpret_cast<void*>(create)},
        {Py_mod_exec, reinterpret_cast<void*>(exec)},
        {0, nullptr},
    };
    static inline PyModuleDef def = {
        .m_base = PyModuleDef_HEAD_INIT,
        .m_name = Spec.name,
        .m_doc = nullptr,
        .m_size = 0,
        .m_methods = nullptr,
        .m_slots = slots,
        .m_traverse = nullptr,
        .m_clear = nullptr,
        .m_free = nullptr,
    };

    static PyObject* init() { return PyModuleDef_Init(&def); }
};

// A module function with the METH_VARARGS | METH_KEYWORDS calling convention,
// whose argument messages carry the bare function name.
using VarargsKeywords = PyObject* (*)(PyObject* module, PyObject* args, PyObject* kwargs);
inline PyMethodDef function_def(const char* name, VarargsKeywords fn, const char* doc = nullptr) {
    return {
        .ml_name = name,
        .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
        .ml_flags = METH_VARARGS | METH_KEYWORDS,
        .ml_doc = doc,
    };
}

// Registers `module` in sys.modules under `name` unless that name is taken.
inline void register_module(PyObject* module, const char* name) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    Ref key = check(PyUnicode_FromString(name));
    if (check_status(PyDict_Contains(modules, key.get())) == 0)
        check_status(PyDict_SetItem(modules, key.get(), module));
}

// `import name` run from the module's own globals, bound as `attr`.
inline void import_into(PyObject* module, const char* name, const char* attr) {
    Ref modname = check(PyUnicode_FromString(name));
    Ref imported = check(PyImport_ImportModuleLevelObject(modname.get(), PyModule_GetDict(module),
                                                          nullptr, nullptr, 0));
    check_status(PyModule_AddObjectRef(module, attr, imported.get()));
}

// Adds a module-level builtin function bound to `module`.
inline void add_function(PyObject* module, PyMethodDef* def) {
    Ref modname = check(PyModule_GetNameObject(module));
    Ref fn = check(PyCFunction_NewEx(def, module, modname.get()));
    check_status(PyModule_AddObjectRef(module, def->ml_name, fn.get()));
}

}  // namespace pyglue
