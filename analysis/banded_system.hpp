// A linear system whose nonzeros lie in a band around the diagonal, solved by
// elimination in order, without pivoting. The exact engine's systems are the
// expected visits of absorbing chains, (I - Q^T) v = source: each column is
// diagonally dominant, so elimination in order is stable and fills nothing
// outside the band. Factored once, it solves any number of right-hand sides.
#pragma once
#include <cstddef>
#include <optional>
#include <vector>

// Sides solved a vector at a time: two doubles on x86-64 (SSE2, with any
// compiler) and where GCC's (or Clang's) vector extension serves, four where
// the compiler is GCC or Clang and the processor has AVX2 (with AVX-512VL,
// eight such vectors to a pass instead of four). Elsewhere one side at a time.
#if defined(__x86_64__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define VARNEL_VECTORS 1
#define VARNEL_PAIRS_SSE2 1
#if defined(__GNUC__)
#define VARNEL_QUADS 1
#endif
#elif defined(__GNUC__) && defined(__aarch64__)
#define VARNEL_VECTORS 1
#endif

namespace varnel::analysis {

// Where the factors' nonzeros lie, for systems whose entries repeat with a
// period of rows: a chain's moves are few, and even its factors fill only
// part of the band (a third of it for 1-3-2-6), so elimination and solves
// that pass over these alone take about half the time
// (bench/native/banded_solve.cpp).
struct FactorPattern {
    std::size_t period = 1;
    // Rows of class c = row % period hold factors of L at columns row - o for o in
    // lower[lower_start[c] .. lower_start[c + 1]), and of U at row + o for o in
    // upper[...] likewise, in rising o.
    std::vector<std::size_t> lower_start, lower, upper_start, upper;

    // The factors of L, and of U, in the rows before `row`.
    std::size_t lower_before(std::size_t row) const {
        return row / period * lower_start[period] + lower_start[row % period];
    }
    std::size_t upper_before(std::size_t row) const {
        return row / period * upper_start[period] + upper_start[row % period];
    }

    // Every entry of the band.
    static FactorPattern full(std::size_t below, std::size_t above);
    // The fill of elimination in order where column c holds entries at most at
    // rows c + m for m in moves[c % period] (nonzero, within -above .. below),
    // found symbolically on rows enough for it to repeat. Its band (below +
    // above + 1) must be at most 64 wide; wider, nothing.
    static std::optional<FactorPattern> of_moves(std::size_t below, std::size_t above,
                                                 const std::vector<std::vector<std::ptrdiff_t>>& moves);
};

// Sums of a run of rows' solutions by row class (row % the pattern's period),
// taken as the back substitution finishes each row, so that a caller who wants
// only those need not pass over the rows again. Per side, each class's rows
// are added from the last up.
struct RowClassSums {
    double* sums = nullptr;  // sums[c * count + j]: class c, side j; added to
    std::size_t from_row = 0, to_row = 0;
    std::size_t nonzero = 0;  // added to: how many of those rows' solutions (of every side) are not 0
};

// A system's factors, packed in its pattern's order: they solve on their own,
// after the system that gave them is reset, so that a system met again need
// not be factored again.
class BandedFactors {
public:
    // `x` holds `count` right-hand sides, row by row (x[row * count + j] for
    // side j), and receives their solutions. Each side is solved by the same
    // operations whatever the count; several at once run side by side instead
    // of waiting on each row before the next. Only every `fed_every`-th row,
    // from row `fed_first` (below fed_every), is read as a right-hand side: the
    // others are taken as 0 whatever they hold (a side that enters at a few rows
    // need not be cleared).
    // Where `row_sums` is given, its rows' solutions are also summed into it.
    void solve(double* x, std::size_t count = 1, std::size_t fed_every = 1, std::size_t fed_first = 0,
               RowClassSums* row_sums = nullptr) const;

    // The sides a vector of solve() takes, on this build and processor: 4 (AVX2), 2 or 1.
    static std::size_t sides_a_vector();

private:
    friend class BandedSystem;
    // As solve(), for the sides from x on, whose sums (if any) start at `sums`.
    struct Pass {
        double* x;
        std::size_t stride, fed_every, fed_first;
        RowClassSums* row_sums;
        double* sums;
    };
    template <class V, std::size_t P>
    void solve_vectors(const Pass& pass) const;
#ifdef VARNEL_VECTORS
    template <std::size_t P>
    void solve_pairs(const Pass& pass) const;
#ifdef VARNEL_QUADS
    template <std::size_t P>
    void solve_quads(const Pass& pass) const;
    template <std::size_t P>
    void solve_wide(const Pass& pass) const;
#endif
#endif

    std::size_t rows_ = 0;
    const FactorPattern* pattern_ = nullptr;
    std::vector<double> inverse_pivot_;
    std::vector<double> lower_values_, upper_values_;  // L's, and U's divided by their pivot
};

class BandedSystem {
public:
    // The identity of `rows` rows, with room for entries up to `below` under the
    // diagonal and `above` over it.
    void reset(std::size_t rows, std::size_t below, std::size_t above);

    // Entry (row, col), which must lie within the band.
    double& at(std::size_t row, std::size_t col) { return band_[row * width_ + col + below_ - row]; }

    // Before factor(): a pattern narrower than the band
    // (FactorPattern::of_moves()) that holds every nonzero of the factors:
    // they are packed in its order, and solves pass over them alone. It must
    // outlive the factors. By default, the whole band, the system's own: its
    // factors then solve only until the system is reset.
    void factor_within(const FactorPattern& pattern) { pattern_ = &pattern; }

    // Eliminates in order into `into` (by default the system's own factors),
    // spending the band. Throws std::runtime_error when a pivot is not
    // positive: the chain then has a closed class, and no figure of it would
    // be true.
    void factor(BandedFactors& into);
    void factor() { factor(factors_); }

    // Systems met one after another that differ only in their last rows (the
    // same chain, ending at another depth) share the factors of their first
    // pivots. The next factor() keeps the band's rows as elimination reaches
    // pivot `row`, if the system reaches `row` + below + above; then
    // resume(rows) readies a system whose rows before `row` + below are the
    // same, into the same factors: its rows from `row` on are back as that
    // elimination found them, the later ones the identity, and factor()
    // starts at pivot `row`, doing what a whole elimination would do from
    // there, so its factors are the same to the bit. Entries are then added
    // only in rows from resumed_rows_from(). reset() forgets the checkpoint.
    void checkpoint_at(std::size_t row) { checkpoint_wanted_ = row; }
    // Whether a system of `rows` rows can be resumed from the checkpoint kept.
    bool can_resume(std::size_t rows) const {
        return checkpoint_ > 0 && checkpoint_ + below_ + above_ <= rows;
    }
    void resume(std::size_t rows);
    std::size_t resumed_rows_from() const { return first_pivot_ + (first_pivot_ > 0 ? below_ : 0); }
    // The first row, in the system last factored, at which the checkpoint was kept.
    std::size_t checkpoint() const { return checkpoint_; }

    // After factor(): as BandedFactors::solve(), by the system's own factors.
    void solve(double* x, std::size_t count = 1, std::size_t fed_every = 1, std::size_t fed_first = 0,
               RowClassSums* row_sums = nullptr) const {
        factors_.solve(x, count, fed_every, fed_first, row_sums);
    }

private:
    std::size_t rows_ = 0, below_ = 0, above_ = 0, width_ = 1;
    std::vector<double> band_;
    // The pivot factor() starts at; the checkpoint asked for, and the one kept
    // (0: none), with its rows.
    std::size_t first_pivot_ = 0, checkpoint_wanted_ = 0, checkpoint_ = 0;
    std::vector<double> checkpoint_rows_;
    FactorPattern full_;
    const FactorPattern* pattern_ = &full_;
    BandedFactors factors_;
};

}  // namespace varnel::analysis
