// A linear system whose nonzeros lie in a band around the diagonal, solved by
// elimination in order, without pivoting. The exact engine's systems are the
// expected visits of absorbing chains, (I - Q^T) v = source: each column is
// diagonally dominant, so elimination in order is stable and fills nothing
// outside the band. Factored once, it solves any number of right-hand sides.
#pragma once
#include <cstddef>
#include <vector>

// Sides solved a vector at a time: two doubles where GCC's (or Clang's) vector
// extension serves, four where the processor also has AVX2, except on Windows,
// where GCC spills 32-byte vectors to stack slots it does not align (its bug
// 54412). Elsewhere one side at a time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
#define VARNEL_VECTORS 1
#if defined(__x86_64__) && !defined(_WIN32)
#define VARNEL_QUADS 1
#endif
#endif

namespace varnel::analysis {

class BandedSystem {
public:
    // The identity of `rows` rows, with room for entries up to `below` under the
    // diagonal and `above` over it.
    void reset(std::size_t rows, std::size_t below, std::size_t above);

    // Entry (row, col), which must lie within the band.
    double& at(std::size_t row, std::size_t col) { return band_[row * width_ + col + below_ - row]; }

    // Eliminates in place: U on and over the diagonal, the multipliers of L
    // under it. Throws std::runtime_error when a pivot is not positive: the
    // chain then has a closed class, and no figure of it would be true.
    void factor();

    // After factor(): `x` holds `count` right-hand sides, row by row (x[row *
    // count + j] for side j), and receives their solutions. Each side is
    // solved by the same operations whatever the count; several at once run
    // side by side instead of waiting on each row before the next.
    void solve(double* x, std::size_t count = 1) const;

private:
    template <class V, std::size_t P>
    void solve_vectors(double* x, std::size_t stride) const;
#ifdef VARNEL_VECTORS
    template <std::size_t P>
    void solve_pairs(double* x, std::size_t stride) const;
#ifdef VARNEL_QUADS
    template <std::size_t P>
    void solve_quads(double* x, std::size_t stride) const;
#endif
#endif

    const double& entry(std::size_t row, std::size_t col) const { return band_[row * width_ + col + below_ - row]; }

    std::size_t rows_ = 0, below_ = 0, above_ = 0, width_ = 1;
    std::vector<double> band_;
    std::vector<double> inverse_pivot_;
};

}  // namespace varnel::analysis
