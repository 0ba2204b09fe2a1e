// The six even-chance areas of a single-zero wheel and how a session picks
// and judges its side. Pure logic: no host calls.
//
// The rules are written once, as templates over the kind of result: a native
// number on the simulated table, the host's own int object on a live table
// (whose comparisons and hash are its own). Each kind supplies
// `in_pockets(n)` (1 <= n <= 36) and `is_member(set, n)` (n in the set).
#pragma once
#include <Python.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

namespace varnel {

enum class Side { red, black, even, odd, high, low };

// The session's betting mode, resolved once from its text.
enum class Mode { red, black, even, odd, high, low, ftw_color, ftw_parity, ftw_range, unknown };

// The texts of the modes, the single list every part of the module reads.
struct ModeName {
    const char* text;
    Mode mode;
};
inline constexpr ModeName MODE_NAMES[] = {
    {"red", Mode::red},           {"black", Mode::black},           {"even", Mode::even},
    {"odd", Mode::odd},           {"high", Mode::high},             {"low", Mode::low},
    {"ftw color", Mode::ftw_color}, {"ftw parity", Mode::ftw_parity}, {"ftw range", Mode::ftw_range},
};

// How many results the table shows; position 1 is the newest.
inline constexpr int HISTORY = 13;

// A spin result as a native number: 1..36 pockets, 0 zero, -1 unreadable.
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

constexpr bool in_pockets(ResultNumber n) { return n >= 1 && n <= 36; }
constexpr bool is_member(NumberSet set, ResultNumber n) { return in_pockets(n) && ((set >> n) & 1U); }
constexpr bool in_set(NumberSet set, ResultNumber n) { return is_member(set, n); }

constexpr NumberSet set_of(Side side) {
    switch (side) {
        case Side::red: return RED_SET;
        case Side::black: return BLACK_SET;
        case Side::even: return EVEN_SET;
        case Side::odd: return ODD_SET;
        case Side::high: return HIGH_SET;
        case Side::low: return LOW_SET;
    }
    return 0;
}

// The mode text compared exactly with the nine known modes.
Mode mode_from_text(PyObject* text);

// Whatever the host reported, as a result: an int (subclasses included)
// unchanged, anything else through int(); any ordinary failed conversion
// gives -1, an error that is not an Exception propagates.
PyObject* normalize_result(PyObject* x);  // new reference, or null with an error set

// The newest result within 1..36, walking from the newest entry back.
template <class R>
std::optional<R> last_nonzero(const std::vector<R>& recent) {
    for (auto it = recent.rbegin(); it != recent.rend(); ++it)
        if (in_pockets(*it)) return *it;
    return std::nullopt;
}

// What a session needs of the native results it has read: the newest one and
// the newest within 1..36, kept as they come, so a session of any length
// holds two numbers and chooses its side without a walk back. It answers what
// the list of every result would (push_back, back, empty, clear, last_nonzero).
class NewestResults {
public:
    void clear() { *this = NewestResults{}; }
    bool empty() const { return !newest_; }
    ResultNumber back() const { return *newest_; }
    void push_back(ResultNumber r) {
        newest_ = r;
        if (in_pockets(r)) newest_in_pockets_ = r;
    }
    std::optional<ResultNumber> last_nonzero() const { return newest_in_pockets_; }

private:
    std::optional<ResultNumber> newest_;
    std::optional<ResultNumber> newest_in_pockets_;
};

// A template, so that a braced list still means the list form.
template <std::same_as<NewestResults> Recent>
std::optional<ResultNumber> last_nonzero(const Recent& recent) {
    return recent.last_nonzero();
}

// How a session keeps the results it reads. A host's result keeps every one:
// its comparisons are its own, so the walk back asks them as the host's code
// does. A native result is plain data, and the newest ones answer the same.
template <class R>
struct RecentResultsOf {
    using type = std::vector<R>;
};
template <>
struct RecentResultsOf<ResultNumber> {
    using type = NewestResults;
};
template <class R>
using RecentResults = typename RecentResultsOf<R>::type;

// `recent` is a list of results, oldest first, or NewestResults.
template <class Recent>
Side choose_side(Mode mode, const Recent& recent) {
    // The follow-the-winner modes: the side of the newest non-zero result, or
    // `first` when there is none yet.
    const auto follow = [&](NumberSet set, Side first, Side other) {
        const auto n = last_nonzero(recent);
        return !n || is_member(set, *n) ? first : other;
    };
    switch (mode) {
        case Mode::red: return Side::red;
        case Mode::black: return Side::black;
        case Mode::even: return Side::even;
        case Mode::odd: return Side::odd;
        case Mode::high: return Side::high;
        case Mode::low: return Side::low;
        case Mode::ftw_color: return follow(RED_SET, Side::red, Side::black);
        case Mode::ftw_parity: return follow(EVEN_SET, Side::even, Side::odd);
        case Mode::ftw_range: return follow(HIGH_SET, Side::high, Side::low);
        case Mode::unknown: break;
    }
    return Side::red;
}

// Zero and unreadable results lose on every side.
template <class R>
bool is_win_side(Side side, const R& n) {
    return in_pockets(n) && is_member(set_of(side), n);
}

// Native forms for braced lists of numbers.
inline std::optional<ResultNumber> last_nonzero(const std::vector<ResultNumber>& recent) {
    return last_nonzero<ResultNumber>(recent);
}
inline Side choose_side(Mode mode, const std::vector<ResultNumber>& recent) {
    return choose_side<std::vector<ResultNumber>>(mode, recent);
}

}  // namespace varnel
