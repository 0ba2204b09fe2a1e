// Money in whole cents, for the exact engine: balances are exact integers, and
// a stake is sized from the session's floats and rounded to cents exactly as
// round(x, 2) does, so each state is one integer and no sum can drift.
#pragma once
#include <cstdint>

#include "strategy/live/money.hpp"

namespace varnel::analysis {

struct CentsMoney {
    using Value = std::int64_t;  // cents
    using Unit = double;

    // Larger than any room a setting the engine takes can hold: such a stake
    // always stops the session, as its true size would.
    static constexpr Value HUGE_STAKE = std::int64_t{1} << 60;

    static Value round2(double x) noexcept {
        const double rounded = NativeMoney::round2(x);
        if (!(rounded < 1e15)) return HUGE_STAKE;
        // `rounded` is the double nearest to k / 100, so rounded * 100 lies within a
        // hundredth of a cent of k.
        const double scaled = rounded * 100.0;
        return static_cast<Value>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    }
    static Value round2(Value cents) noexcept { return cents; }
};

inline double currency_of(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

// An amount in whole cents as the stop rules see it: a session holds its
// amounts as floats (the double nearest each number of cents) and compares the
// float sums and differences it forms, unrounded. 1.2 - 0.4 is
// 0.7999999999999999, below a floor of 0.8, so these comparisons are the
// session's own, not those of the cents.
struct SessionCents {
    std::int64_t cents;
    double value;

    static SessionCents of(std::int64_t cents) { return {cents, currency_of(cents)}; }

    friend double operator+(const SessionCents& a, const SessionCents& b) { return a.value + b.value; }
    friend double operator-(const SessionCents& a, const SessionCents& b) { return a.value - b.value; }
    friend bool operator>=(const SessionCents& a, double b) { return a.value >= b; }
    friend bool operator<(const SessionCents& a, double b) { return a.value < b; }
    friend bool operator==(const SessionCents& a, const SessionCents& b) { return a.cents == b.cents; }
};

}  // namespace varnel::analysis
