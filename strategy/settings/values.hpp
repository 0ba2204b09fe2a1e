// Values that both the form parser and the session's own normalisation make:
// the default progression, progressions as floats, and normalised texts.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"

namespace varnel::settings_values {

// [1, 2, 3, 4, 5, 6], as ints.
pyglue::Ref default_progression_ints();

// [float(x) for x in items]
pyglue::Ref floats_of(PyObject* items);

// x.strip().lower(), the methods looked up on x as Python would.
pyglue::Ref strip_lower(PyObject* x);

// str(x).strip().lower()
pyglue::Ref str_strip_lower(PyObject* x);

bool is_list_or_tuple(PyObject* x);

}  // namespace varnel::settings_values
