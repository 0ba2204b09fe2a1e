#include "strategy/offline/shared_generator.hpp"

#include <cstring>

#include "pyglue/error.hpp"
#include "pyglue/globals.hpp"

namespace varnel::offline {

using pyglue::check;
using pyglue::Ref;

namespace {

// Interned names, made once and kept for the process's life (the module serves one interpreter).
struct Names {
    PyObject* random;
    PyObject* randint;
    PyObject* randrange;
    PyObject* randbelow;
    PyObject* getrandbits;
    PyObject* getstate;
    PyObject* setstate;
    PyObject* index;
    PyObject* round;
    PyObject* name;
    PyObject* random_class;
};

const Names& names() {
    static const Names n = [] {
        auto intern = [](const char* s) {
            PyObject* p = PyUnicode_InternFromString(s);
            if (p == nullptr) throw pyglue::PyErrOccurred{};
            return p;
        };
        return Names{intern("random"),   intern("randint"),  intern("randrange"),
                     intern("_randbelow"), intern("getrandbits"), intern("getstate"),
                     intern("setstate"), intern("_index"),   intern("round"),
                     intern("__name__"), intern("Random")};
    }();
    return n;
}

// A dictionary entry without running any Python code (string keys only).
PyObject* entry(PyObject* dict, PyObject* key) {
    PyObject* v = PyDict_GetItemWithError(dict, key);
    if (v == nullptr) PyErr_Clear();
    return v;
}

PyObject* type_entry(PyTypeObject* type, PyObject* key) {
    Ref dict = Ref::steal(PyType_GetDict(type));
    return dict ? entry(dict.get(), key) : nullptr;
}

bool ascii_equals(PyObject* s, const char* text) {
    return s != nullptr && PyUnicode_Check(s) && PyUnicode_CompareWithASCIIString(s, text) == 0;
}

// A pure-Python function of the standard module with this qualified name.
bool is_standard_function(PyObject* f, const char* qualname) {
    if (f == nullptr || !PyFunction_Check(f)) return false;
    auto* code = reinterpret_cast<PyCodeObject*>(PyFunction_GET_CODE(f));
    return ascii_equals(code->co_qualname, qualname) && ascii_equals(PyFunction_GetModule(f), "random");
}

bool is_builtin_named(PyObject* f, const char* name) {
    return f != nullptr && PyCFunction_Check(f) &&
           std::strcmp(reinterpret_cast<PyCFunctionObject*>(f)->m_ml->ml_name, name) == 0;
}

bool is_method_descriptor(PyObject* d) { return d != nullptr && Py_IS_TYPE(d, &PyMethodDescr_Type); }

bool is_method_of(PyObject* d, PyTypeObject* type) { return is_method_descriptor(d) && PyDescr_TYPE(d) == type; }

// The pieces that randint(0, 36) runs through, recorded the first time they
// are all found as the standard library defines them. Later checks compare
// identities, which is cheap and catches any replacement made afterwards.
struct Originals {
    PyTypeObject* cls = nullptr;   // random.Random
    PyTypeObject* base = nullptr;  // _random.Random
    PyObject* randint = nullptr;
    PyObject* randint_code = nullptr;
    PyObject* randint_defaults = nullptr;
    PyObject* randrange = nullptr;
    PyObject* randrange_code = nullptr;
    PyObject* randrange_defaults = nullptr;
    PyObject* randrange_globals = nullptr;
    PyObject* index = nullptr;  // operator.index, as randrange's `_index`
    PyObject* randbelow = nullptr;
    PyObject* randbelow_code = nullptr;
    PyObject* randbelow_defaults = nullptr;
    PyObject* getrandbits = nullptr;
    PyObject* getstate = nullptr;
    PyObject* setstate = nullptr;
};

Originals originals;
bool recorded = false;

// References kept for the process's life: these objects outlive every call.
PyObject* keep(PyObject* p) { return Py_NewRef(p); }

bool record(PyTypeObject* cls, PyObject* randint) {
    const Names& n = names();
    if (!(cls->tp_flags & Py_TPFLAGS_HEAPTYPE) || cls->tp_mro == nullptr || PyTuple_GET_SIZE(cls->tp_mro) != 3)
        return false;
    PyObject* base_object = PyTuple_GET_ITEM(cls->tp_mro, 1);
    if (!PyType_Check(base_object)) return false;
    auto* base = reinterpret_cast<PyTypeObject*>(base_object);
    if (std::strcmp(cls->tp_name, "Random") != 0 || std::strcmp(base->tp_name, "_random.Random") != 0) return false;
    PyObject* randrange = type_entry(cls, n.randrange);
    PyObject* randbelow = type_entry(cls, n.randbelow);
    if (!is_standard_function(randint, "Random.randint") || !is_standard_function(randrange, "Random.randrange") ||
        !is_standard_function(randbelow, "Random._randbelow_with_getrandbits"))
        return false;
    // Names can be copied; the module the functions were defined in cannot:
    // one globals dict, of the module `random`, whose Random is this class.
    PyObject* globals = PyFunction_GET_GLOBALS(randrange);
    if (PyFunction_GET_GLOBALS(randint) != globals || PyFunction_GET_GLOBALS(randbelow) != globals ||
        !ascii_equals(entry(globals, n.name), "random") || entry(globals, n.random_class) != reinterpret_cast<PyObject*>(cls))
        return false;
    PyObject* index = entry(globals, n.index);
    PyObject* getrandbits = type_entry(base, n.getrandbits);
    PyObject* getstate = type_entry(base, n.getstate);
    PyObject* setstate = type_entry(base, n.setstate);
    // Method descriptors of the C generator itself: a class made in Python
    // cannot have any, so what getstate hands out is the C generator's tuple.
    if (!is_builtin_named(index, "index") || !is_method_of(getrandbits, base) || !is_method_of(getstate, base) ||
        !is_method_of(setstate, base))
        return false;

    Originals& o = originals;
    o.cls = reinterpret_cast<PyTypeObject*>(keep(reinterpret_cast<PyObject*>(cls)));
    o.base = reinterpret_cast<PyTypeObject*>(keep(reinterpret_cast<PyObject*>(base)));
    o.randint = keep(randint);
    o.randint_code = keep(PyFunction_GET_CODE(randint));
    o.randint_defaults = Py_XNewRef(PyFunction_GET_DEFAULTS(randint));
    o.randrange = keep(randrange);
    o.randrange_code = keep(PyFunction_GET_CODE(randrange));
    o.randrange_defaults = Py_XNewRef(PyFunction_GET_DEFAULTS(randrange));
    o.randrange_globals = keep(globals);
    o.index = keep(index);
    o.randbelow = keep(randbelow);
    o.randbelow_code = keep(PyFunction_GET_CODE(randbelow));
    o.randbelow_defaults = Py_XNewRef(PyFunction_GET_DEFAULTS(randbelow));
    o.getrandbits = keep(getrandbits);
    o.getstate = keep(getstate);
    o.setstate = keep(setstate);
    recorded = true;
    return true;
}

bool function_intact(PyObject* f, PyObject* code, PyObject* defaults) {
    return PyFunction_GET_CODE(f) == code && PyFunction_GET_DEFAULTS(f) == defaults;
}

// The instance whose state `module.random.randint(0, 36)` would advance, when
// that call would run the standard code unchanged; otherwise null.
PyObject* standard_owner(PyObject* module) {
    const Names& n = names();
    PyObject* rnd = entry(PyModule_GetDict(module), n.random);
    if (rnd == nullptr || !PyModule_CheckExact(rnd)) return nullptr;
    PyObject* bound = entry(PyModule_GetDict(rnd), n.randint);
    if (bound == nullptr || !Py_IS_TYPE(bound, &PyMethod_Type)) return nullptr;
    PyObject* self = PyMethod_GET_SELF(bound);
    PyObject* func = PyMethod_GET_FUNCTION(bound);
    if (!recorded && !record(Py_TYPE(self), func)) return nullptr;

    const Originals& o = originals;
    if (Py_TYPE(self) != o.cls || func != o.randint) return nullptr;
    // The code randint runs, and every attribute it reaches through `self` and its globals.
    if (!function_intact(o.randint, o.randint_code, o.randint_defaults) ||
        !function_intact(o.randrange, o.randrange_code, o.randrange_defaults) ||
        !function_intact(o.randbelow, o.randbelow_code, o.randbelow_defaults))
        return nullptr;
    if (o.cls->tp_getattro != PyObject_GenericGetAttr || PyTuple_GET_SIZE(o.cls->tp_mro) != 3 ||
        PyTuple_GET_ITEM(o.cls->tp_mro, 1) != reinterpret_cast<PyObject*>(o.base))
        return nullptr;
    if (type_entry(o.cls, n.randrange) != o.randrange || type_entry(o.cls, n.randbelow) != o.randbelow ||
        type_entry(o.cls, n.getrandbits) != nullptr || type_entry(o.base, n.getrandbits) != o.getrandbits)
        return nullptr;
    if (entry(o.randrange_globals, n.index) != o.index) return nullptr;
    // Instance attributes would shadow the methods randint reaches through `self`.
    Ref dict = Ref::steal(PyObject_GenericGetDict(self, nullptr));
    if (!dict) {
        PyErr_Clear();
        return nullptr;
    }
    if (entry(dict.get(), n.randrange) || entry(dict.get(), n.randbelow) || entry(dict.get(), n.getrandbits))
        return nullptr;
    return self;
}

}  // namespace

bool round_is_standard(PyObject* module) {
    static PyObject* standard = nullptr;  // kept for the process's life once found
    // Checked at every batch and after every interpreter draw: the builtins
    // dict is looked up once (it lives as long as the interpreter).
    static PyObject* const builtins = keep(pyglue::builtins_dict());
    const Names& n = names();
    // The module's own attribute shadows the builtin, as for its Python code.
    PyObject* round = entry(PyModule_GetDict(module), n.round);
    if (round == nullptr) round = entry(builtins, n.round);
    if (standard == nullptr) {
        if (!is_builtin_named(round, "round")) return false;
        PyObject* self = PyCFunction_GET_SELF(round);
        if (self == nullptr || !PyModule_Check(self)) return false;
        Ref module_name = Ref::steal(PyModule_GetNameObject(self));
        if (!module_name) PyErr_Clear();
        if (!ascii_equals(module_name.get(), "builtins")) return false;
        standard = keep(round);
    }
    return round == standard;
}

SharedGenerator::~SharedGenerator() {
    if (!owner_) return;
    // Only reached on an error path: put the state back, keep the pending error.
    PyObject* pending = PyErr_GetRaisedException();
    try {
        store();
    } catch (...) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

bool SharedGenerator::take() {
    if (owner_) return true;
    PyObject* owner = standard_owner(module_);
    if (owner == nullptr) return false;
    // The standard getstate of the C generator: a tuple of 624 words and an
    // index. Checked all the same before any item is read.
    Ref state = check(PyObject_CallOneArg(originals.getstate, owner));
    if (!PyTuple_Check(state.get()) || PyTuple_GET_SIZE(state.get()) != DrawBatch::WORDS + 1)
        pyglue::raise(PyExc_SystemError, "unexpected state of the random generator");
    std::array<std::uint32_t, DrawBatch::WORDS> words;
    for (int i = 0; i < DrawBatch::WORDS; ++i) {
        const unsigned long w = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(state.get(), i));
        if (w == static_cast<unsigned long>(-1) && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
        words[i] = static_cast<std::uint32_t>(w);
    }
    const long index = PyLong_AsLong(PyTuple_GET_ITEM(state.get(), DrawBatch::WORDS));
    if (index == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (index < 0 || index > DrawBatch::WORDS)
        pyglue::raise(PyExc_SystemError, "unexpected state of the random generator");
    batch_.load(words, static_cast<int>(index));
    owner_ = Ref::borrow(owner);
    return true;
}

bool SharedGenerator::next_batch() {
    // A batch is a few hundred draws: checking here keeps an interrupt
    // within microseconds at no measurable cost. The state held is exactly
    // the draws taken, so an error leaves the generator just so.
    pyglue::check_status(PyErr_CheckSignals());
    if (standard_owner(module_) != owner_.get() || !round_is_standard(module_)) return false;
    batch_.fill();
    return true;
}

void SharedGenerator::store() {
    Ref state = check(PyTuple_New(DrawBatch::WORDS + 1));
    const auto& words = batch_.words();
    for (int i = 0; i < DrawBatch::WORDS; ++i)
        PyTuple_SET_ITEM(state.get(), i, check(PyLong_FromUnsignedLong(words[i])).release());
    PyTuple_SET_ITEM(state.get(), DrawBatch::WORDS, check(PyLong_FromLong(batch_.index())).release());
    Ref owner = std::move(owner_);  // released even if setstate fails: never stored twice
    check(PyObject_CallFunctionObjArgs(originals.setstate, owner.get(), state.get(), nullptr));
}

void SharedGenerator::give_back() {
    if (owner_) store();
}

bool InterpreterDraws::changed() const { return !round_is_standard(module_); }

int InterpreterDraws::hit() {
    // A replaced randint written in C runs no bytecode, so nothing else would
    // look at signals between its calls.
    pyglue::check_status(PyErr_CheckSignals());
    static PyObject* const low = PyLong_FromLong(0);    // small ints: immortal in practice
    static PyObject* const high = PyLong_FromLong(36);
    const Names& n = names();
    Ref rnd = check(PyObject_GetAttr(module_, n.random));
    Ref randint = check(PyObject_GetAttr(rnd.get(), n.randint));
    PyObject* args[] = {low, high};
    Ref number = check(PyObject_Vectorcall(randint.get(), args, 2, nullptr));
    if (PyLong_CheckExact(number.get())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
        return overflow == 0 && is_covered(v);
    }
    // Anything else is tested as `number in winning_numbers` would test it.
    if (!covered_) {
        covered_ = check(PyList_New(COVERED.size()));
        for (std::size_t i = 0; i < COVERED.size(); ++i)
            PyList_SET_ITEM(covered_.get(), i, check(PyLong_FromLong(COVERED[i])).release());
    }
    return pyglue::check_status(PySequence_Contains(covered_.get(), number.get())) == 1;
}

}  // namespace varnel::offline
