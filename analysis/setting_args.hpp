// A setting as the analysis module's functions take it from Python: every
// value checked, and refused with a clear error before any work when a
// session could not play it as written.
#pragma once
#include <Python.h>

#include "analysis/setting.hpp"

namespace varnel::analysis {

// The largest amount in cents: a session's sums (balance, goal, stakes and
// their doubles) then stay far inside the 2**53 that a double holds exactly.
inline constexpr double MAX_CENTS = 1125899906842624.0;  // 2**50

// Refused (ValueError, TypeError or OverflowError, with
// pyglue::PyErrOccurred thrown): an unknown mode; a progression with an entry
// that is negative or not finite, or with no positive entry; a base unit not
// above zero; an amount that is not finite or beyond MAX_CENTS cents; an int
// of 2**53 or more anywhere (it would not stay the same number as a float);
// and a base unit that makes every first-cycle stake 0.00, so that a session
// would in practice never end.
// An amount of money as a float: finite, and within MAX_CENTS cents. Refused
// as setting_of refuses it.
double finite_amount(PyObject* value, const char* name);

Setting setting_of(PyObject* mode, PyObject* progression, PyObject* base_unit, PyObject* balance, PyObject* goal,
                   PyObject* loss_limit, PyObject* table_max);

}  // namespace varnel::analysis
