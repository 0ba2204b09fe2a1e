/*
 * Builds and normalises Python values with the interpreter's own conversions, so that both callers
 * treat numbers and texts alike. A failed conversion throws through pyglue::check.
 */
#include "strategy/settings/values.hpp"

#include "pyglue/calls.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"

namespace varnel::settings_values {

using pyglue::Ref;

// Each call makes a new list, so a caller may change its copy.
Ref default_progression_ints() { return pyglue::check(Py_BuildValue("[iiiiii]", 1, 2, 3, 4, 5, 6)); }

Ref floats_of(PyObject* items) {
    Ref result = pyglue::check(PyList_New(0));
    pyglue::for_each(items, [&](PyObject* item) {
        Ref value = pyglue::check(PyNumber_Float(item));
        pyglue::check_status(PyList_Append(result.get(), value.get()));
    });
    return result;
}

Ref strip_lower(PyObject* x) {
    Ref stripped = pyglue::call_method(x, "strip");
    return pyglue::call_method(stripped.get(), "lower");
}

Ref str_strip_lower(PyObject* x) {
    Ref text = pyglue::check(PyObject_Str(x));
    return strip_lower(text.get());
}

// Subclasses of list and tuple count too.
bool is_list_or_tuple(PyObject* x) { return PyList_Check(x) || PyTuple_Check(x); }

}  // namespace varnel::settings_values
