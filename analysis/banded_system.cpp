#include "analysis/banded_system.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__) || defined(_M_X64)
#define VARNEL_SSE2 1
#include <emmintrin.h>
#endif

namespace varnel::analysis {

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

#ifdef VARNEL_SSE2
// Sides 0 .. 2P - 1 of x, two to a register: each lane takes the same
// operations as solve_side() would, so the figures are the same to the bit;
// P registers at once keep the processor busy while each waits on its row.
template <std::size_t P>
void BandedSystem::solve_pairs(double* x, std::size_t stride) const {
    for (std::size_t i = 1; i < rows_; ++i) {
        const std::size_t first = i > below_ ? i - below_ : 0;
        __m128d xi[P];
        for (std::size_t q = 0; q < P; ++q) xi[q] = _mm_loadu_pd(x + i * stride + 2 * q);
        for (std::size_t p = first; p < i; ++p) {
            const __m128d l = _mm_set1_pd(entry(i, p));
            for (std::size_t q = 0; q < P; ++q)
                xi[q] = _mm_sub_pd(xi[q], _mm_mul_pd(l, _mm_loadu_pd(x + p * stride + 2 * q)));
        }
        for (std::size_t q = 0; q < P; ++q) _mm_storeu_pd(x + i * stride + 2 * q, xi[q]);
    }
    for (std::size_t p = rows_; p-- > 0;) {
        const std::size_t entries = std::min(rows_ - 1, p + above_) - p;
        const double* row = &entry(p, p) + 1;
        const double* solved = x + (p + 1) * stride;
        __m128d sums[4][P];
        for (std::size_t q = 0; q < P; ++q) sums[0][q] = sums[1][q] = sums[2][q] = sums[3][q] = _mm_setzero_pd();
        const auto add = [&](std::size_t lane, std::size_t e) {
            const __m128d u = _mm_set1_pd(row[e]);
            for (std::size_t q = 0; q < P; ++q)
                sums[lane][q] = _mm_add_pd(sums[lane][q], _mm_mul_pd(u, _mm_loadu_pd(solved + e * stride + 2 * q)));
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
        const __m128d u = _mm_set1_pd(entries > 0 ? row[0] : 0.0), inverse = _mm_set1_pd(inverse_pivot_[p]);
        for (std::size_t q = 0; q < P; ++q) {
            const __m128d near = entries > 0 ? _mm_mul_pd(u, _mm_loadu_pd(solved + 2 * q)) : _mm_setzero_pd();
            const __m128d sum = _mm_add_pd(_mm_add_pd(sums[0][q], sums[1][q]), _mm_add_pd(sums[2][q], sums[3][q]));
            const __m128d xp = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(x + p * stride + 2 * q), sum), near);
            _mm_storeu_pd(x + p * stride + 2 * q, _mm_mul_pd(xp, inverse));
        }
    }
}
#endif

void BandedSystem::solve(double* x, std::size_t count) const {
    std::size_t j = 0;
#ifdef VARNEL_SSE2
    for (; j + 8 <= count; j += 8) solve_pairs<4>(x + j, count);
    for (; j + 4 <= count; j += 4) solve_pairs<2>(x + j, count);
    for (; j + 2 <= count; j += 2) solve_pairs<1>(x + j, count);
#endif
    for (; j < count; ++j) solve_side(x + j, count);
}

}  // namespace varnel::analysis
