// A linear system whose nonzeros lie in a band around the diagonal, solved by
// elimination in order, without pivoting. The exact engine's systems are the
// expected visits of absorbing chains, (I - Q^T) v = source: each column is
// diagonally dominant, so elimination in order is stable and fills nothing
// outside the band.
#pragma once
#include <cstddef>
#include <vector>

namespace varnel::analysis {

class BandedSystem {
public:
    // The identity of `rows` rows, with room for entries up to `below` under the
    // diagonal and `above` over it.
    void reset(std::size_t rows, std::size_t below, std::size_t above);

    // Entry (row, col), which must lie within the band.
    double& at(std::size_t row, std::size_t col) { return band_[row * width_ + col + below_ - row]; }

    // Solves in place: `x` holds the right-hand side and receives the solution.
    // Throws std::runtime_error when a pivot is not positive: the chain then has
    // a closed class, and no figure of it would be true.
    void solve(std::vector<double>& x);

private:
    std::size_t rows_ = 0, below_ = 0, above_ = 0, width_ = 1;
    std::vector<double> band_;
};

}  // namespace varnel::analysis
