// The interpreter's own number semantics, for code that must behave exactly
// as the same expressions written in Python would.
#pragma once
#include <Python.h>

#include "error.hpp"
#include "globals.hpp"

namespace pyglue {

inline Ref new_int(long long v) { return check(PyLong_FromLongLong(v)); }
inline Ref new_float(double v) { return check(PyFloat_FromDouble(v)); }
inline Ref new_str(const char* s) { return check(PyUnicode_FromString(s)); }

inline Ref add(PyObject* a, PyObject* b) { return check(PyNumber_Add(a, b)); }
inline Ref sub(PyObject* a, PyObject* b) { return check(PyNumber_Subtract(a, b)); }
inline Ref mul(PyObject* a, PyObject* b) { return check(PyNumber_Multiply(a, b)); }

// round(x, 2) as the module's own code would call it: `round` read as one of
// its globals at each call.
inline Ref round2(PyObject* module, PyObject* x) {
    Ref round = global(module, "round");
    Ref digits = new_int(2);
    return check(PyObject_CallFunctionObjArgs(round.get(), x, digits.get(), nullptr));
}

// `a <op> b` used as a condition, as Python evaluates it: the rich
// comparison, then its truth value. No identity shortcut: an object need not
// equal itself (a nan does not).
inline bool compare(PyObject* a, PyObject* b, int op) {
    Ref result = check(PyObject_RichCompare(a, b, op));
    return check_status(PyObject_IsTrue(result.get())) == 1;
}
inline bool lt(PyObject* a, PyObject* b) { return compare(a, b, Py_LT); }
inline bool le(PyObject* a, PyObject* b) { return compare(a, b, Py_LE); }
inline bool gt(PyObject* a, PyObject* b) { return compare(a, b, Py_GT); }
inline bool ge(PyObject* a, PyObject* b) { return compare(a, b, Py_GE); }
inline bool eq(PyObject* a, PyObject* b) { return compare(a, b, Py_EQ); }
inline bool ne(PyObject* a, PyObject* b) { return compare(a, b, Py_NE); }

inline bool truthy(PyObject* x) { return check_status(PyObject_IsTrue(x)) == 1; }

// Operators on owned references, so that `balance - stake >= floor` is
// written as it reads: arithmetic and comparisons are the interpreter's own,
// a comparison used as a condition takes the truth value of its result.
inline Ref operator+(const Ref& a, const Ref& b) { return add(a.get(), b.get()); }
inline Ref operator-(const Ref& a, const Ref& b) { return sub(a.get(), b.get()); }
inline Ref operator*(const Ref& a, const Ref& b) { return mul(a.get(), b.get()); }
inline Ref operator*(const Ref& a, long long b) { return a * new_int(b); }
inline Ref operator*(long long a, const Ref& b) { return new_int(a) * b; }
inline bool operator<(const Ref& a, const Ref& b) { return lt(a.get(), b.get()); }
inline bool operator<=(const Ref& a, const Ref& b) { return le(a.get(), b.get()); }
inline bool operator>(const Ref& a, const Ref& b) { return gt(a.get(), b.get()); }
inline bool operator>=(const Ref& a, const Ref& b) { return ge(a.get(), b.get()); }
inline bool operator==(const Ref& a, const Ref& b) { return eq(a.get(), b.get()); }
inline bool operator!=(const Ref& a, const Ref& b) { return ne(a.get(), b.get()); }
inline bool truthy(const Ref& x) { return truthy(x.get()); }

}  // namespace pyglue
