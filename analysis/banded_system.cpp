#include "analysis/banded_system.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "numeric/avx2.hpp"

namespace varnel::analysis {

#ifdef VARNEL_VECTORS
namespace {
// Aligned as their elements: every load and store is an unaligned one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
using Pair = double __attribute__((vector_size(2 * sizeof(double)), aligned(alignof(double))));
using Quad = double __attribute__((vector_size(4 * sizeof(double)), aligned(alignof(double))));
#pragma GCC diagnostic pop
}  // namespace
#endif

void BandedSystem::reset(std::size_t rows, std::size_t below, std::size_t above) {
    rows_ = rows;
    below_ = below;
    above_ = above;
    width_ = below + above + 1;
    band_.assign(rows * width_, 0.0);
    for (std::size_t i = 0; i < rows; ++i) at(i, i) = 1.0;
}

void BandedSystem::factor() {
    inverse_pivot_.resize(rows_);
    for (std::size_t p = 0; p < rows_; ++p) {
        const double pivot = at(p, p);
        if (!(pivot > 0) || !std::isfinite(pivot))
            throw std::runtime_error("the exact solve met a chain that never ends; no figure of it is given");
        inverse_pivot_[p] = 1.0 / pivot;
        const std::size_t last_row = std::min(rows_ - 1, p + below_);
        const std::size_t last_col = std::min(rows_ - 1, p + above_);
        const double* pivot_row = &at(p, p);
        for (std::size_t i = p + 1; i <= last_row; ++i) {
            double& lead = at(i, p);
            if (lead == 0.0) continue;
            lead /= pivot;
            const double factor = lead;
            double* row = &at(i, p);
            for (std::size_t j = 1; j <= last_col - p; ++j) row[j] -= factor * pivot_row[j];
        }
    }
}

// Side 0 of x, whose rows are `stride` apart. Back substitution waits on each
// row's solution before the next: only the entry next to the diagonal is left
// to after it, the farther ones summed before, four sums in turn.
void BandedSystem::solve_side(double* x, std::size_t stride) const {
    for (std::size_t i = 1; i < rows_; ++i) {
        const std::size_t first = i > below_ ? i - below_ : 0;
        double xi = x[i * stride];
        for (std::size_t p = first; p < i; ++p) xi -= entry(i, p) * x[p * stride];
        x[i * stride] = xi;
    }
    for (std::size_t p = rows_; p-- > 0;) {
        const std::size_t entries = std::min(rows_ - 1, p + above_) - p;
        const double* row = &entry(p, p) + 1;
        const double* solved = x + (p + 1) * stride;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        std::size_t e = 1;
        for (; e + 4 <= entries; e += 4) {
            s0 += row[e] * solved[e * stride];
            s1 += row[e + 1] * solved[(e + 1) * stride];
            s2 += row[e + 2] * solved[(e + 2) * stride];
            s3 += row[e + 3] * solved[(e + 3) * stride];
        }
        if (e < entries) s0 += row[e] * solved[e * stride];
        if (e + 1 < entries) s1 += row[e + 1] * solved[(e + 1) * stride];
        if (e + 2 < entries) s2 += row[e + 2] * solved[(e + 2) * stride];
        const double near = entries > 0 ? row[0] * solved[0] : 0.0;
        x[p * stride] = ((x[p * stride] - ((s0 + s1) + (s2 + s3))) - near) * inverse_pivot_[p];
    }
}

#ifdef VARNEL_VECTORS
// Sides 0 .. P * (lanes of V) - 1 of x, a vector of them at a time: each lane
// takes the same operations as solve_side() would, so the figures are the
// same to the bit; P vectors at once keep the processor busy while each waits
// on its row. Inlined into the callers, which choose the instructions.
template <class V, std::size_t P>
inline __attribute__((always_inline)) void BandedSystem::solve_vectors(double* x, std::size_t stride) const {
    constexpr std::size_t LANES = sizeof(V) / sizeof(double);
    const auto at = [stride](double* base, std::size_t row, std::size_t q) -> V& {
        return *reinterpret_cast<V*>(base + row * stride + LANES * q);
    };
    for (std::size_t i = 1; i < rows_; ++i) {
        const std::size_t first = i > below_ ? i - below_ : 0;
        V xi[P];
        for (std::size_t q = 0; q < P; ++q) xi[q] = at(x, i, q);
        for (std::size_t p = first; p < i; ++p) {
            const double l = entry(i, p);
            for (std::size_t q = 0; q < P; ++q) xi[q] -= l * at(x, p, q);
        }
        for (std::size_t q = 0; q < P; ++q) at(x, i, q) = xi[q];
    }
    for (std::size_t p = rows_; p-- > 0;) {
        const std::size_t entries = std::min(rows_ - 1, p + above_) - p;
        const double* row = &entry(p, p) + 1;
        double* solved = x + (p + 1) * stride;
        V sums[4][P] = {};
        const auto add = [&](std::size_t lane, std::size_t e) __attribute__((always_inline)) {
            for (std::size_t q = 0; q < P; ++q) sums[lane][q] += row[e] * at(solved, e, q);
        };
        std::size_t e = 1;
        for (; e + 4 <= entries; e += 4) {
            add(0, e);
            add(1, e + 1);
            add(2, e + 2);
            add(3, e + 3);
        }
        if (e < entries) add(0, e);
        if (e + 1 < entries) add(1, e + 1);
        if (e + 2 < entries) add(2, e + 2);
        for (std::size_t q = 0; q < P; ++q) {
            const V near = entries > 0 ? row[0] * at(solved, 0, q) : V{};
            V& xp = at(x, p, q);
            xp = ((xp - ((sums[0][q] + sums[1][q]) + (sums[2][q] + sums[3][q]))) - near) * inverse_pivot_[p];
        }
    }
}

template <std::size_t P>
void BandedSystem::solve_pairs(double* x, std::size_t stride) const {
    solve_vectors<Pair, P>(x, stride);
}

#ifdef VARNEL_QUADS
template <std::size_t P>
VARNEL_TARGET_AVX2 void BandedSystem::solve_quads(double* x, std::size_t stride) const {
    solve_vectors<Quad, P>(x, stride);
}
#endif
#endif

void BandedSystem::solve(double* x, std::size_t count) const {
    std::size_t j = 0;
#ifdef VARNEL_QUADS
    static const bool avx2 = numeric::cpu_has_avx2();
    if (avx2) {
        for (; j + 8 <= count; j += 8) solve_quads<2>(x + j, count);
        for (; j + 4 <= count; j += 4) solve_quads<1>(x + j, count);
    }
#endif
#ifdef VARNEL_VECTORS
    for (; j + 8 <= count; j += 8) solve_pairs<4>(x + j, count);
    for (; j + 4 <= count; j += 4) solve_pairs<2>(x + j, count);
    for (; j + 2 <= count; j += 2) solve_pairs<1>(x + j, count);
#endif
    for (; j < count; ++j) solve_side(x + j, count);
}

}  // namespace varnel::analysis
