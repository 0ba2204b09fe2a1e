// The two kinds of money a session can be played in. Each names its value type
// and how it rounds to cents; arithmetic and comparisons are the value type's
// own operators.
#pragma once
#include <Python.h>

#include "numeric/cents.hpp"
#include "pyglue/numbers.hpp"

namespace varnel {

// The host's numbers, worked by the interpreter: ints stay exact ints, and
// round(x, 2) is read as a global of the module at each call.
struct PyMoney {
    using Value = pyglue::Ref;
    using Unit = Value;
    PyObject* module;

    Value round2(const Value& x) const { return pyglue::round2(module, x.get()); }
};

// Doubles with round(x, 2) reproduced bit for bit: the same values a session
// of floats (and of ints below 2^53) takes in the interpreter.
struct NativeMoney {
    using Value = double;
    using Unit = Value;

    static double round2(double x) noexcept { return numeric::round_cents(x); }
};

}  // namespace varnel
