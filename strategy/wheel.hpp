// The six even-chance areas of a single-zero wheel and how a session picks
// and judges its side. Pure logic: no host calls.
#pragma once
#include <Python.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel {

enum class Side { red, black, even, odd, high, low };

// The session's betting mode, resolved once from its text.
enum class Mode { red, black, even, odd, high, low, ftw_color, ftw_parity, ftw_range, unknown };

// A spin result as the session keeps it: 1..36 pockets, 0 zero, -1 unreadable.
// Integers outside 0..36 are kept (clamped to the int64 range); they win nowhere.
using ResultNumber = long long;

// Number sets as bit masks: bit n is set when pocket n is a member.
using NumberSet = std::uint64_t;

constexpr NumberSet number_set(std::initializer_list<int> members) {
    NumberSet set = 0;
    for (int n : members) set |= NumberSet{1} << n;
    return set;
}
constexpr NumberSet number_set_where(bool (*member)(int)) {
    NumberSet set = 0;
    for (int n = 1; n <= 36; ++n)
        if (member(n)) set |= NumberSet{1} << n;
    return set;
}

inline constexpr NumberSet RED_SET =
    number_set({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36});
inline constexpr NumberSet BLACK_SET =
    number_set({2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35});
inline constexpr NumberSet EVEN_SET = number_set_where([](int n) { return n % 2 == 0; });
inline constexpr NumberSet ODD_SET = number_set_where([](int n) { return n % 2 == 1; });
inline constexpr NumberSet LOW_SET = number_set_where([](int n) { return n <= 18; });
inline constexpr NumberSet HIGH_SET = number_set_where([](int n) { return n >= 19; });

constexpr bool in_set(NumberSet set, ResultNumber n) { return n >= 1 && n <= 36 && ((set >> n) & 1U); }

// The mode text compared exactly with the nine known modes.
Mode mode_from_text(PyObject* text);

const char* side_name(Side side);

// Whatever the host reported, as a result number. Any ordinary failed
// conversion gives -1; an error that is not an Exception propagates.
ResultNumber normalize_result(PyObject* x);

std::optional<ResultNumber> last_nonzero(const std::vector<ResultNumber>& recent);

Side choose_side(Mode mode, const std::vector<ResultNumber>& recent);

bool is_win_side(Side side, ResultNumber n);

}  // namespace varnel
