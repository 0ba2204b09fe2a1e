// A row of visits, one per member of a block's group, added to the members'
// sums, for the rows near the peak and the floor (the solve sums the inner
// ones). Inlined, so that it takes the instructions of the loop it is compiled
// in (four to a register where that loop is compiled for AVX2).
#pragma once
#include <cstddef>

#include "numeric/always_inline.hpp"

namespace varnel::analysis {

// sum[j] += v[j] for j < count; returns how many v[j] are not 0 (the states
// met), counted in an integer, not in a sum of 0.0 and 1.0 beside each
// member's: one register instead of a second row of stores.
VARNEL_ALWAYS_INLINE std::size_t add_row_visits(double* sum, const double* v, std::size_t count) {
    std::size_t met = 0;
    for (std::size_t j = 0; j < count; ++j) {
        sum[j] += v[j];
        met += v[j] != 0.0 ? 1 : 0;
    }
    return met;
}

}  // namespace varnel::analysis
