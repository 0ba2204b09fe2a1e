/*
 * Turns Python arguments into a Setting, checking them one by one and then against each other.
 * Each refusal sets a Python exception and leaves by a C++ throw, so a Setting is returned only
 * when every check has passed. Values go through number_of, then through the finiteness, size and
 * sign checks that apply to them. The code calls the Python API throughout, so the GIL must be
 * held.
 */
#include "analysis/setting_args.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/cents_money.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/released_gil.hpp"

namespace varnel::analysis {
namespace {

// Ints from 2**53 on are not all floats: one of them could change silently.
constexpr double EXACT_INTS = 9007199254740992.0;  // 2**53
// Entries read between two breaths (Ctrl-C, the other threads): a few milliseconds.
constexpr std::size_t ENTRIES_PER_BREATH = 1 << 14;

Mode mode_of(PyObject* text) {
    const Mode mode = mode_from_text(text);
    if (mode == Mode::unknown) pyglue::raise_format(PyExc_ValueError, "unknown mode %R", text);
    return mode;
}

// The value as a float, refusing an int that the float would not hold exactly.
double number_of(PyObject* value, const char* name) {
    if (PyLong_Check(value)) {
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
        // -1 is also a valid value, so only a pending exception tells an error. An int too big for
        // long long sets overflow instead, with no exception, and is refused just below.
        if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
        // The conversion may round, but never to below the bound: 2**53 + 1 becomes 2**53 and is
        // still refused, while 2**53 - 1 is exact and passes.
        if (overflow != 0 || std::fabs(static_cast<double>(n)) >= EXACT_INTS)
            pyglue::raise_format(PyExc_OverflowError,
                                 "%s %R is an int of 2**53 or more, which a float cannot hold exactly", name, value);
    }
    const double v = PyFloat_AsDouble(value);
    if (v == -1.0 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    return v;
}

double finite_number(PyObject* value, const char* name) {
    // Stops NaN as well as the infinities; NaN would slip through the later comparisons, which are
    // all false for it.
    const double v = number_of(value, name);
    if (!std::isfinite(v)) pyglue::raise_format(PyExc_ValueError, "%s must be a finite amount, not %R", name, value);
    return v;
}

// True and False are ints to Python, but never an amount anyone meant.
void refuse_bool(PyObject* value, const char* name) {
    if (PyBool_Check(value)) pyglue::raise_format(PyExc_TypeError, "%s must be an amount, not the bool %R", name, value);
}

}  // namespace

double finite_amount(PyObject* value, const char* name) {
    // Must come first: bool is a subclass of int, so number_of would take True as 1.
    refuse_bool(value, name);
    const double v = finite_number(value, name);
    // The size is checked before the sign, so -2e13 is reported as too large, not as negative.
    if (std::fabs(v) * 100 > MAX_CENTS)
        pyglue::raise_format(PyExc_ValueError,
                             "%s %R is too large: amounts are held to the cent up to 2**50 cents "
                             "(11258999068426.24), so that a session's sums lose no cent",
                             name, value);
    if (v < 0) pyglue::raise_format(PyExc_ValueError, "%s must not be negative, not %R", name, value);
    return v;
}

Amounts amounts_of(PyObject* balance, PyObject* goal, PyObject* loss_limit, PyObject* table_max) {
    Amounts a{};
    a.balance = finite_amount(balance, "balance");
    a.goal = finite_amount(goal, "goal");
    // Tested in whole cents, as 0.004 is above zero but comes to 0 cents.
    if (CentsMoney::round2(a.goal) < 1)
        pyglue::raise_format(PyExc_ValueError,
                             "goal must be at least 0.01, not %R: a goal of 0.00 is reached before any stake", goal);
    a.loss_limit = finite_amount(loss_limit, "loss_limit");
    if (CentsMoney::round2(a.loss_limit) < 1)
        pyglue::raise_format(PyExc_ValueError,
                             "loss_limit must be at least 0.01, not %R: a limit of 0.00 allows no loss, so a session "
                             "would stop before its first stake",
                             loss_limit);
    // Compared after rounding: a limit of 100.001 on a balance of 100 is 10000 cents on both sides
    // and is accepted.
    if (CentsMoney::round2(a.loss_limit) > CentsMoney::round2(a.balance))
        pyglue::raise_format(PyExc_ValueError, "loss_limit %R is above the balance %R: the table lends no money",
                             loss_limit, balance);
    refuse_bool(table_max, "table_max");
    // Skips finite_amount, which would refuse inf and cap the size. NaN therefore needs its own
    // test, since NaN < 0 is false; -inf is caught by the sign test. A maximum of 0 is accepted.
    a.table_max = number_of(table_max, "table_max");  // no maximum at all: inf
    if (std::isnan(a.table_max)) pyglue::raise(PyExc_ValueError, "table_max must be a number");
    if (a.table_max < 0) pyglue::raise_format(PyExc_ValueError, "table_max must not be negative, not %R", table_max);
    return a;
}

Setting setting_of(const SettingObjects& o) {
    Setting s;
    s.mode = mode_of(o[MODE]);
    bool any_positive = false;
    pyglue::for_each(o[PROGRESSION], [&](PyObject* entry) {
        // The size is the number of entries already read, so the first breath comes after 16383
        // and a short progression takes none.
        if (s.progression.size() % ENTRIES_PER_BREATH == ENTRIES_PER_BREATH - 1) pyglue::breathe();
        const double v = finite_number(entry, "a progression entry");
        if (v < 0) pyglue::raise_format(PyExc_ValueError, "a progression entry is negative: %R", entry);
        // Zero entries are allowed as long as one entry is positive.
        any_positive = any_positive || v > 0;
        s.progression.push_back(v);
    });
    if (!any_positive) pyglue::raise(PyExc_ValueError, "the progression needs at least one positive entry");
    s.base_unit = finite_amount(o[BASE_UNIT], "base_unit");
    // finite_amount lets 0 through. A unit such as 0.004 passes here, and whether it can be played
    // depends on the entries, checked at the end.
    if (!(s.base_unit > 0)) pyglue::raise(PyExc_ValueError, "base_unit must be above zero");
    const Amounts a = amounts_of(o[BALANCE], o[GOAL], o[LOSS_LIMIT], o[TABLE_MAX]);
    s.balance = a.balance;
    s.goal = a.goal;
    s.loss_limit = a.loss_limit;
    s.table_max = a.table_max;

    // While every stake is 0.00 no result moves the balance, and a win at the
    // peak starts the first cycle again: such a session would in practice never end.
    const bool any_stake = std::any_of(s.progression.begin(), s.progression.end(),
                                       [&](double entry) { return NativeMoney::round2(s.base_unit * entry) > 0; });
    // One stake that rounds above zero is enough. With a unit of 0.004, an entry of 1 gives 0.00,
    // but an entry of 3 gives 0.012, which rounds to 0.01, so the progression 1, 3 is accepted and
    // 1 alone is refused.
    if (!any_stake)
        pyglue::raise_format(PyExc_ValueError,
                             "every stake of the first cycle, base_unit %R times a progression entry, rounds to "
                             "0.00: no result would move the balance, so a session would in practice never end",
                             o[BASE_UNIT]);
    return s;
}

}  // namespace varnel::analysis
