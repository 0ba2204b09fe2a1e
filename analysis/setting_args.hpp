// A setting as the analysis module's functions take it from Python: the
// seven arguments read by one parser, every value checked, and refused with a
// clear error in one line naming the argument, before any work, when a
// session could not play it as written or it makes no sense.
#pragma once
#include <Python.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/setting.hpp"
#include "pyglue/error.hpp"

namespace varnel::analysis {

// The largest amount in cents: a session's sums (balance, goal, stakes and
// their doubles) then stay far inside the 2**53 that a double holds exactly.
inline constexpr double MAX_CENTS = 1125899906842624.0;  // 2**50

// An amount of money as a float: finite, within MAX_CENTS cents, not a bool,
// not negative.
double finite_amount(PyObject* value, const char* name);

// The amounts of a session and its table, checked together: a balance; a
// goal of at least 0.01 once rounded; a loss limit of at least 0.01 and no
// more than the balance once rounded; a table maximum not below 0 (inf for
// none).
struct Amounts {
    double balance;
    double goal;
    double loss_limit;
    double table_max;
};
Amounts amounts_of(PyObject* balance, PyObject* goal, PyObject* loss_limit, PyObject* table_max);

// The seven setting arguments of a call, in their order: mode, progression,
// base_unit, balance, goal, loss_limit, table_max. A function that takes a
// list in place of one of them names it otherwise (goals, base_units).
enum Arg { MODE, PROGRESSION, BASE_UNIT, BALANCE, GOAL, LOSS_LIMIT, TABLE_MAX };
using SettingObjects = std::array<PyObject*, 7>;
using SettingNames = std::array<const char*, 7>;
inline constexpr SettingNames SETTING_NAMES = {"mode",       "progression", "base_unit", "balance",
                                               "goal",       "loss_limit",  "table_max"};

// Refused (ValueError, TypeError or OverflowError, with
// pyglue::PyErrOccurred thrown): an unknown mode; a progression with an entry
// that is negative or not finite, or with no positive entry; a base unit not
// above zero; amounts as amounts_of refuses them; an int of 2**53 or more
// anywhere (it would not stay the same number as a float); and a base unit
// that makes every first-cycle stake 0.00, so that a session would in
// practice never end.
Setting setting_of(const SettingObjects& objects);

// One parser for every function of the module: the seven setting arguments
// (by `names`), then the function's own, as PyArg_ParseTupleAndKeywords
// takes them (`format` holds theirs and ":name"). Returns the seven, borrowed.
template <class... Own>
SettingObjects parse_call(PyObject* args, PyObject* kwargs, const SettingNames& names, const char* format,
                          std::initializer_list<const char*> own_names, Own*... own) {
    std::vector<char*> keywords;
    for (const char* name : names) keywords.push_back(const_cast<char*>(name));
    for (const char* name : own_names) keywords.push_back(const_cast<char*>(name));
    keywords.push_back(nullptr);
    const std::string full = std::string("OOOOOOO") + format;
    SettingObjects o{};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, full.c_str(), keywords.data(), &o[0], &o[1], &o[2], &o[3], &o[4],
                                     &o[5], &o[6], own...))
        throw pyglue::PyErrOccurred{};
    return o;
}

}  // namespace varnel::analysis
