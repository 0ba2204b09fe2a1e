// A linear system whose matrix has its entries within `width` of the
// diagonal, solved directly: Gaussian elimination inside the band, with no
// pivoting, which the matrices of an absorbing chain (I - P, an M-matrix)
// allow. N * width^2 steps, N * (2 width + 1) numbers, however slowly the
// chain would mix: a walk of small stakes is one pass, not a million sweeps.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "analysis/background_work.hpp"

namespace varnel::analysis {

template <int K>
class BandSystem {
public:
    BandSystem(std::size_t n, std::size_t width) : n_(n), w_(width), a_(n * (2 * width + 1), 0.0), rhs_(n) {}

    // Row i, column j, with |i - j| <= width.
    double& at(std::size_t i, std::size_t j) { return a_[i * (2 * w_ + 1) + (j + w_ - i)]; }
    std::array<double, K>& rhs(std::size_t i) { return rhs_[i]; }

    // The solution, in place of the right-hand sides; throws WorkCancelled once `work` is cancelled.
    std::vector<std::array<double, K>>& solve(const BackgroundWork& work) {
        for (std::size_t k = 0; k < n_; ++k) {
            if (k % 1024 == 0) work.stop_if_cancelled();
            const double pivot = at(k, k);
            const std::size_t last = std::min(n_ - 1, k + w_);
            for (std::size_t i = k + 1; i <= last; ++i) {
                const double factor = at(i, k) / pivot;
                if (factor == 0) continue;
                for (std::size_t j = k; j <= last; ++j) at(i, j) -= factor * at(k, j);
                for (int f = 0; f < K; ++f) rhs_[i][f] -= factor * rhs_[k][f];
            }
        }
        for (std::size_t k = n_; k-- > 0;) {
            const std::size_t last = std::min(n_ - 1, k + w_);
            for (std::size_t j = k + 1; j <= last; ++j)
                for (int f = 0; f < K; ++f) rhs_[k][f] -= at(k, j) * rhs_[j][f];
            for (int f = 0; f < K; ++f) rhs_[k][f] /= at(k, k);
        }
        return rhs_;
    }

private:
    std::size_t n_;
    std::size_t w_;
    std::vector<double> a_;
    std::vector<std::array<double, K>> rhs_;
};

}  // namespace varnel::analysis
