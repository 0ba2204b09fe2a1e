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

// Forced inline: the callers choose the instructions (solve_quads() is
// compiled for AVX2), and a call would not carry them.
#if defined(__GNUC__)
#define VARNEL_FORCE_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define VARNEL_FORCE_INLINE __forceinline
#else
#define VARNEL_FORCE_INLINE inline
#endif

// Sides 0 .. P * (lanes of V) - 1 of x, whose rows are `stride` apart, a V of
// them at a time (V a double: one side; a vector: its lanes, each taking the
// same operations, so the figures are the same to the bit). Back substitution
// waits on each row's solution before the next: only the entry next to the
// diagonal is left to after it, the farther ones summed before, four sums in
// turn; P vectors at once keep the processor busy while each waits.
template <class V, std::size_t P>
VARNEL_FORCE_INLINE void BandedSystem::solve_vectors(double* x, std::size_t stride) const {
    constexpr std::size_t LANES = sizeof(V) / sizeof(double);
    for (std::size_t i = 1; i < rows_; ++i) {
        const std::size_t first = i > below_ ? i - below_ : 0;
        V xi[P];
        for (std::size_t q = 0; q < P; ++q) xi[q] = *reinterpret_cast<V*>(x + i * stride + LANES * q);
        for (std::size_t p = first; p < i; ++p) {
            const double l = entry(i, p);
            for (std::size_t q = 0; q < P; ++q) xi[q] -= l * *reinterpret_cast<V*>(x + p * stride + LANES * q);
        }
        for (std::size_t q = 0; q < P; ++q) *reinterpret_cast<V*>(x + i * stride + LANES * q) = xi[q];
    }
    for (std::size_t p = rows_; p-- > 0;) {
        const std::size_t entries = std::min(rows_ - 1, p + above_) - p;
        const double* row = &entry(p, p) + 1;
        double* const solved = x + (p + 1) * stride;
        V sums[4][P] = {};
        std::size_t e = 1;
        for (; e + 4 <= entries; e += 4)
            for (std::size_t lane = 0; lane < 4; ++lane)
                for (std::size_t q = 0; q < P; ++q)
                    sums[lane][q] += row[e + lane] * *reinterpret_cast<V*>(solved + (e + lane) * stride + LANES * q);
        for (std::size_t lane = 0; lane < 3 && e + lane < entries; ++lane)
            for (std::size_t q = 0; q < P; ++q)
                sums[lane][q] += row[e + lane] * *reinterpret_cast<V*>(solved + (e + lane) * stride + LANES * q);
        for (std::size_t q = 0; q < P; ++q) {
            const V near = entries > 0 ? row[0] * *reinterpret_cast<V*>(solved + LANES * q) : V{};
            V& xp = *reinterpret_cast<V*>(x + p * stride + LANES * q);
            xp = ((xp - ((sums[0][q] + sums[1][q]) + (sums[2][q] + sums[3][q]))) - near) * inverse_pivot_[p];
        }
    }
}

#ifdef VARNEL_VECTORS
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
    for (; j < count; ++j) solve_vectors<double, 1>(x + j, count);
}

}  // namespace varnel::analysis
