#include "analysis/row_sums.hpp"

#include "analysis/banded_system.hpp"
#include "numeric/avx2.hpp"

namespace varnel::analysis {

namespace {

// Counted in an integer, not in a sum of 0.0 and 1.0 beside each member's:
// one register instead of a second row of stores. Inlined, so that it takes
// the instructions of the function it is compiled in.
VARNEL_ALWAYS_INLINE std::size_t add_row(double* sum, const double* v, std::size_t count) {
    std::size_t met = 0;
    for (std::size_t j = 0; j < count; ++j) {
        sum[j] += v[j];
        met += v[j] != 0.0 ? 1 : 0;
    }
    return met;
}

// Off Windows only, as the banded solves' quads (banded_system.hpp).
#ifdef VARNEL_QUADS
VARNEL_TARGET_AVX2 std::size_t add_row_avx2(double* sum, const double* v, std::size_t count) {
    return add_row(sum, v, count);
}
#endif

}  // namespace

std::size_t add_row_visits(double* sum, const double* v, std::size_t count) {
#ifdef VARNEL_QUADS
    static const bool avx2 = numeric::cpu_has_avx2();
    if (avx2) return add_row_avx2(sum, v, count);
#endif
    return add_row(sum, v, count);
}

}  // namespace varnel::analysis
