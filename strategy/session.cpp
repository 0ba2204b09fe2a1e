/*
 * Carries out a session's operations by calling host functions by name through host::drovane,
 * passing the casino and table that the session holds. click_side turns a Side into one of the six
 * place_ methods, each of which makes one host call. table_limit_ok makes no click: it asks the
 * host for the table's maxima and compares one stake with the entry for its kind of bet.
 */
#include "strategy/session.hpp"

#include <string_view>

#include "pyglue/numbers.hpp"
#include "strategy/host/drovane.hpp"

namespace varnel {

namespace {

// Position of each kind of bet in the host's list of table maxima.
struct BetKind {
    const char* name;
    int index;
};
// The index must follow the order of the host's list: "corner" reads item 3, the fourth maximum.
constexpr BetKind MAX_INDEX[] = {
    {"straight_up", 0}, {"split", 1},           {"street", 2},      {"corner", 3},
    {"double_street", 4}, {"dozen_or_column", 5}, {"even_chance", 6},
};

// The KeyError is built here with the key as its argument. Given None directly, PyErr_SetObject
// would make a KeyError without arguments, and the caller would not see which key failed.
[[noreturn]] void raise_key_error(PyObject* key) {
    pyglue::Ref error = pyglue::call(PyExc_KeyError, key);
    PyErr_SetObject(PyExc_KeyError, error.get());
    throw pyglue::PyErrOccurred{};
}

}  // namespace

Session::Session(PyObject* module, PyObject* casino, PyObject* table)
    : module_(pyglue::Ref::borrow(module)), casino_(pyglue::Ref::borrow(casino)), table_(pyglue::Ref::borrow(table)) {}

void Session::place_red() const { host::drovane(module(), "click_on_red", casino(), table()); }
void Session::place_black() const { host::drovane(module(), "click_on_black", casino(), table()); }
void Session::place_even() const { host::drovane(module(), "click_on_even", casino(), table()); }
void Session::place_odd() const { host::drovane(module(), "click_on_odd", casino(), table()); }
void Session::place_low() const { host::drovane(module(), "click_on_first_half", casino(), table()); }
void Session::place_high() const { host::drovane(module(), "click_on_second_half", casino(), table()); }

void Session::click_side(Side side) const {
    switch (side) {
        case Side::red: return place_red();
        case Side::black: return place_black();
        case Side::even: return place_even();
        case Side::odd: return place_odd();
        case Side::high: return place_high();
        case Side::low: return place_low();
    }
}

bool Session::table_limit_ok(PyObject* kind, PyObject* stake_per_area) const {
    const double stake = PyFloat_AsDouble(stake_per_area);
    // -1.0 is also a valid result, so it means failure only when a Python error is set.
    if (stake == -1.0 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (kind != Py_None && !PyUnicode_CheckExact(kind)) {
        PyErr_Format(PyExc_TypeError, "Argument 'kind' has incorrect type (expected str, got %s)",
                     Py_TYPE(kind)->tp_name);
        throw pyglue::PyErrOccurred{};
    }
    // The comparison uses the stake rounded to cents: with a limit of 10, 10.004 becomes 10.0 and
    // passes, while 10.006 becomes 10.01 and does not.
    pyglue::Ref as_float = pyglue::new_float(stake);
    pyglue::Ref rounded = pyglue::round2(as_float.get());
    pyglue::Ref max_bets = host::drovane(module(), "max_bets", casino(), table());

    const BetKind* found = nullptr;
    // None has no entry, and the comparison below needs a str, so None goes straight to the
    // KeyError.
    if (kind != Py_None) {
        for (const BetKind& k : MAX_INDEX)
            if (PyUnicode_CompareWithASCIIString(kind, k.name) == 0) found = &k;
    }
    if (found == nullptr) raise_key_error(kind);
    pyglue::Ref index = pyglue::new_int(found->index);
    pyglue::Ref limit = pyglue::check(PyObject_GetItem(max_bets.get(), index.get()));
    return pyglue::le(rounded.get(), limit.get());
}

}  // namespace varnel
