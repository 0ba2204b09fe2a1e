#include "analysis/banded_system.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "numeric/always_inline.hpp"
#include "numeric/avx2.hpp"
#ifdef VARNEL_PAIRS_SSE2
#include "numeric/double_pair.hpp"
#endif

namespace varnel::analysis {

namespace {
#ifdef VARNEL_PAIRS_SSE2
using Pair = numeric::DoublePair;
#endif
#ifdef __GNUC__
// GCC's vectors, aligned as their elements: every load and store is an unaligned one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#if defined(VARNEL_VECTORS) && !defined(VARNEL_PAIRS_SSE2)
using Pair = double __attribute__((vector_size(2 * sizeof(double)), aligned(alignof(double))));
#endif
#ifdef VARNEL_QUADS
using Quad = double __attribute__((vector_size(4 * sizeof(double)), aligned(alignof(double))));
#endif
#pragma GCC diagnostic pop
#endif
}  // namespace

FactorPattern FactorPattern::full(std::size_t below, std::size_t above) {
    FactorPattern pattern;
    pattern.lower_start = {0, below};
    pattern.upper_start = {0, above};
    for (std::size_t o = 1; o <= below; ++o) pattern.lower.push_back(o);
    for (std::size_t o = 1; o <= above; ++o) pattern.upper.push_back(o);
    return pattern;
}

std::optional<FactorPattern> FactorPattern::of_moves(std::size_t below, std::size_t above,
                                                     const std::vector<std::vector<std::ptrdiff_t>>& moves) {
    const std::size_t width = below + above + 1;
    if (width > 64 || moves.empty()) return std::nullopt;
    const std::size_t period = moves.size();
    // Row i's pattern as bits: bit b stands for column i - below + b.
    const auto bit = [&](std::ptrdiff_t col_minus_row) {
        return std::uint64_t{1} << static_cast<std::size_t>(col_minus_row + static_cast<std::ptrdiff_t>(below));
    };
    const std::uint64_t upper_bits = ~std::uint64_t{0} << (below + 1);
    // Each period's rows hold at least the patterns of the one before (their
    // rows before are as many or more). Past the first `below` rows, every row
    // has all its entries; a row's fill comes from the `below` rows before it,
    // so once as many periods as those span repeat the one before, every later
    // one does, and the union is complete.
    std::vector<std::uint64_t> rows;
    std::vector<std::uint64_t> seen(period, 0);
    std::size_t repeated = 0;
    for (std::size_t start = 0;; start += period) {
        rows.resize(start + period, 0);
        // The entries of this period's rows, from the columns that reach them.
        for (std::size_t c = start > below ? start - below : 0; c < start + period + above; ++c)
            for (const std::ptrdiff_t m : moves[c % period]) {
                const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(c) + m;
                if (row >= static_cast<std::ptrdiff_t>(start) && row < static_cast<std::ptrdiff_t>(start + period))
                    rows[static_cast<std::size_t>(row)] |= bit(-m);
            }
        bool changed = false;
        for (std::size_t i = start; i < start + period; ++i) {
            // Eliminating row p into row i (in rising p) brings p's columns past it.
            for (std::size_t o = std::min(below, i); o >= 1; --o)
                if (rows[i] & bit(-static_cast<std::ptrdiff_t>(o)))
                    rows[i] |= (rows[i - o] & upper_bits) >> o;
            std::uint64_t& known = seen[i % period];
            changed = changed || (known | rows[i]) != known;
            known |= rows[i];
        }
        repeated = changed || start < below ? 0 : repeated + 1;
        if (repeated > below / period) break;
    }
    FactorPattern pattern;
    pattern.period = period;
    pattern.lower_start.push_back(0);
    pattern.upper_start.push_back(0);
    for (std::size_t c = 0; c < period; ++c) {
        for (std::size_t o = 1; o <= below; ++o)
            if (seen[c] & bit(-static_cast<std::ptrdiff_t>(o))) pattern.lower.push_back(o);
        for (std::size_t o = 1; o <= above; ++o)
            if (seen[c] & bit(static_cast<std::ptrdiff_t>(o))) pattern.upper.push_back(o);
        pattern.lower_start.push_back(pattern.lower.size());
        pattern.upper_start.push_back(pattern.upper.size());
    }
    return pattern;
}

void BandedSystem::reset(std::size_t rows, std::size_t below, std::size_t above) {
    if (full_.lower.size() != below || full_.upper.size() != above) full_ = FactorPattern::full(below, above);
    pattern_ = &full_;
    rows_ = rows;
    below_ = below;
    above_ = above;
    width_ = below + above + 1;
    band_.assign(rows * width_, 0.0);
    for (std::size_t i = 0; i < rows; ++i) at(i, i) = 1.0;
    first_pivot_ = checkpoint_wanted_ = checkpoint_ = 0;
}

void BandedSystem::resume(std::size_t rows) {
    if (!can_resume(rows)) throw std::logic_error("no checkpoint to resume this system from");
    // Pivots before the checkpoint touch rows up to checkpoint + below - 1 alone.
    const std::size_t kept_end = (checkpoint_ + below_) * width_;
    band_.resize(rows * width_);
    std::copy(checkpoint_rows_.begin(), checkpoint_rows_.end(), band_.begin() + static_cast<std::ptrdiff_t>(checkpoint_ * width_));
    std::fill(band_.begin() + static_cast<std::ptrdiff_t>(kept_end), band_.end(), 0.0);
    rows_ = rows;
    for (std::size_t i = checkpoint_ + below_; i < rows; ++i) at(i, i) = 1.0;
    first_pivot_ = checkpoint_;
    checkpoint_wanted_ = 0;
}

void BandedSystem::factor(BandedFactors& into) {
    into.rows_ = rows_;
    into.pattern_ = pattern_;
    std::vector<double>& inverse_pivot = into.inverse_pivot_;
    std::vector<double>& lower_values = into.lower_values_;
    std::vector<double>& upper_values = into.upper_values_;
    inverse_pivot.resize(rows_);
    const FactorPattern& pattern = *pattern_;
    lower_values.resize(pattern.lower_before(rows_));
    upper_values.resize(pattern.upper_before(rows_));
    // Where a resumed elimination starts: the factors before it are kept in `into`.
    std::size_t c = first_pivot_ % pattern.period, l = pattern.lower_before(first_pivot_),
                u = pattern.upper_before(first_pivot_);
    // A checkpoint wanted before a resumed elimination starts cannot be kept:
    // the one it resumed from still holds for this system, and is kept instead.
    const auto fits = [&](std::size_t row) { return row > 0 && row + below_ + above_ <= rows_; };
    const std::size_t checkpoint = checkpoint_wanted_ > first_pivot_ && fits(checkpoint_wanted_) ? checkpoint_wanted_ : 0;
    checkpoint_ = checkpoint == 0 && fits(first_pivot_) ? first_pivot_ : 0;
    for (std::size_t p = first_pivot_; p < rows_; ++p, c = c + 1 == pattern.period ? 0 : c + 1) {
        if (p == checkpoint && checkpoint > 0) {
            checkpoint_rows_.assign(band_.begin() + static_cast<std::ptrdiff_t>(p * width_),
                                    band_.begin() + static_cast<std::ptrdiff_t>((p + below_) * width_));
            checkpoint_ = p;
        }
        double* const pivot_row = &at(p, p);
        const double pivot = *pivot_row;
        if (!(pivot > 0) || !std::isfinite(pivot))
            throw std::runtime_error("the exact solve met a chain that never ends; no figure of it is given");
        const double inverse = inverse_pivot[p] = 1.0 / pivot;
        // Every elimination into row p is done: its factors of L are final, and
        // those of U are kept divided by the pivot (back substitution then waits
        // on one product, not a division's worth), packed in the pattern's order.
        const std::size_t lower_begin = pattern.lower_start[c], lower_end = pattern.lower_start[c + 1];
        for (std::size_t t = lower_begin; t < lower_end; ++t)
            lower_values[l++] = pattern.lower[t] <= p ? pivot_row[-static_cast<std::ptrdiff_t>(pattern.lower[t])] : 0.0;
        const std::size_t upper_begin = pattern.upper_start[c], upper_end = pattern.upper_start[c + 1];
        double* const upper_row = upper_values.data() + u;
        for (std::size_t t = upper_begin; t < upper_end; ++t)
            upper_row[t - upper_begin] = p + pattern.upper[t] < rows_ ? pivot_row[pattern.upper[t]] * inverse : 0.0;
        u += upper_end - upper_begin;

        const std::size_t last_row = std::min(rows_ - 1, p + below_);
        for (std::size_t i = p + 1; i <= last_row; ++i) {
            double* const row = &at(i, p);
            const double lead = *row;
            if (lead == 0.0) continue;
            *row = lead * inverse;
            for (std::size_t t = upper_begin; t < upper_end; ++t)
                row[pattern.upper[t]] -= lead * upper_row[t - upper_begin];
        }
    }
}

// Sides 0 .. P * (lanes of V) - 1 of x, whose rows are `stride` apart, a V of
// them at a time (V a double: one side; a vector: its lanes, each taking the
// same operations, so the figures are the same to the bit). Each row waits on
// the row next to it: that entry is taken last, the farther ones summed
// before (back substitution: two sums in turn); P vectors at once keep the
// processor busy while each waits.
// Always inlined: its callers choose the instructions (solve_quads() for AVX2,
// solve_wide() for AVX-512VL), and a call would not carry them.
template <class V, std::size_t P>
VARNEL_ALWAYS_INLINE void BandedFactors::solve_vectors(const Pass& pass) const {
    constexpr std::size_t LANES = sizeof(V) / sizeof(double);
    double* const x = pass.x;
    const std::size_t stride = pass.stride, fed_every = pass.fed_every, fed_first = pass.fed_first;
    const auto at_row = [&](std::size_t row, std::size_t q) -> V& {
        return *reinterpret_cast<V*>(x + row * stride + LANES * q);
    };
    const FactorPattern& pattern = *pattern_;
    const std::size_t period = pattern.period;
    const std::size_t* const lower = pattern.lower.data();
    const std::size_t* const upper = pattern.upper.data();
    const double* lv = lower_values_.data();
    // Row i is fed where f is 0: at fed_first, then every fed_every-th.
    const std::size_t f0 = (fed_every - fed_first % fed_every) % fed_every;
    // The row just before, as it was stored: read from the registers, the chain
    // from row to row waits on its arithmetic alone, not on a store and a load.
    V before[P] = {};
    for (std::size_t i = 0, c = 0, f = f0; i < rows_; ++i, c = c + 1 == period ? 0 : c + 1) {
        const std::size_t begin = pattern.lower_start[c], end = pattern.lower_start[c + 1];
        V xi[P];
        const bool fed = f == 0;
        f = f + 1 == fed_every ? 0 : f + 1;
        for (std::size_t q = 0; q < P; ++q) xi[q] = fed ? at_row(i, q) : V{};
        // The farthest rows first, the row just before last: each row waits on that one alone.
        for (std::size_t t = end; t-- > begin;) {
            const std::size_t o = lower[t];
            if (o > i) continue;  // before the first row
            if (o == 1) {
                for (std::size_t q = 0; q < P; ++q) xi[q] -= lv[t - begin] * before[q];
            } else {
                for (std::size_t q = 0; q < P; ++q) xi[q] -= lv[t - begin] * at_row(i - o, q);
            }
        }
        for (std::size_t q = 0; q < P; ++q) at_row(i, q) = before[q] = xi[q];
        lv += end - begin;
    }
    const double* uv = upper_values_.data() + upper_values_.size();
    V after[P] = {};  // the row just after, likewise
    // The rows summed, if any; their solutions not 0 are counted by lane.
    const std::size_t sum_from = pass.row_sums ? pass.row_sums->from_row : rows_;
    const std::size_t sum_to = pass.row_sums ? std::min(pass.row_sums->to_row, rows_) : rows_;
    using Count = std::conditional_t<std::is_same_v<V, double>, std::size_t, decltype(V{} != V{})>;
    Count nonzero{};  // one for all P vectors: one for each would crowd out the sums' registers
    for (std::size_t p = rows_, c = (rows_ - 1) % period; p-- > 0; c = c == 0 ? period - 1 : c - 1) {
        const std::size_t begin = pattern.upper_start[c], end = pattern.upper_start[c + 1];
        uv -= end - begin;
        const double* const row = uv - begin;  // row[t]: the factor at offset upper[t]
        const std::size_t last = rows_ - 1 - p;  // the farthest offset within the system
        std::size_t t = begin;
        const bool has_near = t < end && upper[t] == 1 && last >= 1;
        if (t < end && upper[t] == 1) ++t;
        V sums[2][P] = {};
        for (; t + 2 <= end && upper[t + 1] <= last; t += 2)
            for (std::size_t lane = 0; lane < 2; ++lane)
                for (std::size_t q = 0; q < P; ++q) sums[lane][q] += row[t + lane] * at_row(p + upper[t + lane], q);
        if (t < end && upper[t] <= last)
            for (std::size_t q = 0; q < P; ++q) sums[0][q] += row[t] * at_row(p + upper[t], q);
        for (std::size_t q = 0; q < P; ++q) {
            const V near = has_near ? row[begin] * after[q] : V{};
            V& xp = at_row(p, q);
            xp = after[q] = (xp * inverse_pivot_[p] - (sums[0][q] + sums[1][q])) - near;
        }
        if (p >= sum_from && p < sum_to) {
            V* const into = reinterpret_cast<V*>(pass.sums + c * stride);
            for (std::size_t q = 0; q < P; ++q) {
                into[q] += after[q];
                // A vector's comparison gives -1 in each lane that holds.
                if constexpr (std::is_same_v<V, double>)
                    nonzero += after[q] != 0.0 ? 1 : 0;
                else
                    nonzero -= after[q] != V{};
            }
        }
    }
    if (pass.row_sums) {
        if constexpr (std::is_same_v<V, double>) {
            pass.row_sums->nonzero += nonzero;
        } else {
            for (std::size_t lane = 0; lane < LANES; ++lane)
                pass.row_sums->nonzero += static_cast<std::size_t>(nonzero[lane]);
        }
    }
}

#ifdef VARNEL_VECTORS
template <std::size_t P>
void BandedFactors::solve_pairs(const Pass& pass) const {
    solve_vectors<Pair, P>(pass);
}

#ifdef VARNEL_QUADS
template <std::size_t P>
VARNEL_TARGET_AVX2 void BandedFactors::solve_quads(const Pass& pass) const {
    solve_vectors<Quad, P>(pass);
}

// The same 256-bit operations, so the same figures to the bit; AVX-512VL's 32
// vector registers hold eight quads and their neighbours' rows without spills,
// and a pass costs about half again a pass of four: an eighth less a side.
template <std::size_t P>
__attribute__((target("avx2,avx512f,avx512vl"))) void BandedFactors::solve_wide(const Pass& pass) const {
    solve_vectors<Quad, P>(pass);
}
#endif
#endif

std::size_t BandedFactors::sides_a_vector() {
#ifdef VARNEL_QUADS
    static const bool avx2 = numeric::cpu_has_avx2();
    if (avx2) return 4;
#endif
#ifdef VARNEL_VECTORS
    return 2;
#else
    return 1;
#endif
}

void BandedFactors::solve(double* x, std::size_t count, std::size_t fed_every, std::size_t fed_first,
                          RowClassSums* row_sums) const {
    std::size_t j = 0;
    const auto pass = [&] {
        return Pass{x + j, count, fed_every, fed_first, row_sums, row_sums ? row_sums->sums + j : nullptr};
    };
#ifdef VARNEL_QUADS
    if (sides_a_vector() == 4) {
        // As few passes over the factors as the registers allow: up to 32 sides in one.
        static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
        if (wide)
            for (; j + 32 <= count; j += 32) solve_wide<8>(pass());
        for (; j + 16 <= count; j += 16) solve_quads<4>(pass());
        if (j + 12 <= count) {
            solve_quads<3>(pass());
            j += 12;
        } else if (j + 8 <= count) {
            solve_quads<2>(pass());
            j += 8;
        } else if (j + 4 <= count) {
            solve_quads<1>(pass());
            j += 4;
        }
    }
#endif
#ifdef VARNEL_VECTORS
    for (; j + 8 <= count; j += 8) solve_pairs<4>(pass());
    for (; j + 4 <= count; j += 4) solve_pairs<2>(pass());
    for (; j + 2 <= count; j += 2) solve_pairs<1>(pass());
#endif
    for (; j < count; ++j) solve_vectors<double, 1>(pass());
}

}  // namespace varnel::analysis
