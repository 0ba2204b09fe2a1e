// A threshold found by bisection: the stop rules at one step of a multiplier
// hold from some deficit on, whatever the floats.
#pragma once
#include <cstdint>

namespace varnel::analysis {

// The last d in [0, hi] where `holds` is true, for a test that is true up to
// some d and false after it; -1 when it holds nowhere.
template <class Holds>
std::int64_t last_where(std::int64_t hi, Holds&& holds) {
    std::int64_t lo = -1;  // holds at lo (or lo is -1), not past hi + 1
    ++hi;
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        (holds(mid) ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace varnel::analysis
