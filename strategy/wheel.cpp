#include "strategy/wheel.hpp"

#include <climits>
#include <cstring>

#include "pyglue/error.hpp"

namespace varnel {

namespace {

struct ModeName {
    const char* text;
    Mode mode;
};
constexpr ModeName kModes[] = {
    {"red", Mode::red},           {"black", Mode::black},           {"even", Mode::even},
    {"odd", Mode::odd},           {"high", Mode::high},             {"low", Mode::low},
    {"ftw color", Mode::ftw_color}, {"ftw parity", Mode::ftw_parity}, {"ftw range", Mode::ftw_range},
};

ResultNumber from_int(PyObject* n) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
    if (overflow != 0) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return v;
}

}  // namespace

Mode mode_from_text(PyObject* text) {
    if (!PyUnicode_Check(text)) return Mode::unknown;
    for (const ModeName& m : kModes)
        if (PyUnicode_CompareWithASCIIString(text, m.text) == 0) return m.mode;
    return Mode::unknown;
}

const char* side_name(Side side) {
    switch (side) {
        case Side::red: return "red";
        case Side::black: return "black";
        case Side::even: return "even";
        case Side::odd: return "odd";
        case Side::high: return "high";
        case Side::low: return "low";
    }
    return "low";
}

ResultNumber normalize_result(PyObject* x) {
    if (PyLong_Check(x)) return from_int(x);
    pyglue::Ref n = pyglue::Ref::steal(PyNumber_Long(x));
    if (!n) {
        if (!pyglue::clear_if_exception()) throw pyglue::PyErrOccurred{};
        return -1;
    }
    return from_int(n.get());
}

std::optional<ResultNumber> last_nonzero(const std::vector<ResultNumber>& recent) {
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
        if (*it >= 1 && *it <= 36) return *it;
    return std::nullopt;
}

Side choose_side(Mode mode, const std::vector<ResultNumber>& recent) {
    switch (mode) {
        case Mode::red: return Side::red;
        case Mode::black: return Side::black;
        case Mode::even: return Side::even;
        case Mode::odd: return Side::odd;
        case Mode::high: return Side::high;
        case Mode::low: return Side::low;
        case Mode::ftw_color: {
            const auto n = last_nonzero(recent);
            return !n || in_set(RED_SET, *n) ? Side::red : Side::black;
        }
        case Mode::ftw_parity: {
            const auto n = last_nonzero(recent);
            return !n || in_set(EVEN_SET, *n) ? Side::even : Side::odd;
        }
        case Mode::ftw_range: {
            const auto n = last_nonzero(recent);
            return !n || in_set(HIGH_SET, *n) ? Side::high : Side::low;
        }
        case Mode::unknown: break;
    }
    return Side::red;
}

bool is_win_side(Side side, ResultNumber n) {
    switch (side) {
        case Side::red: return in_set(RED_SET, n);
        case Side::black: return in_set(BLACK_SET, n);
        case Side::even: return in_set(EVEN_SET, n);
        case Side::odd: return in_set(ODD_SET, n);
        case Side::high: return in_set(HIGH_SET, n);
        case Side::low: return in_set(LOW_SET, n);
    }
    return false;
}

}  // namespace varnel
