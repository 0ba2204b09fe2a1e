#include "analysis/banded_system.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace varnel::analysis {

void BandedSystem::reset(std::size_t rows, std::size_t below, std::size_t above) {
    rows_ = rows;
    below_ = below;
    above_ = above;
    width_ = below + above + 1;
    band_.assign(rows * width_, 0.0);
    for (std::size_t i = 0; i < rows; ++i) at(i, i) = 1.0;
}

void BandedSystem::solve(std::vector<double>& x) {
    for (std::size_t p = 0; p < rows_; ++p) {
        const double pivot = at(p, p);
        if (!(pivot > 0) || !std::isfinite(pivot))
            throw std::runtime_error("the exact solve met a chain that never ends; no figure of it is given");
        const std::size_t last_row = std::min(rows_ - 1, p + below_);
        const std::size_t last_col = std::min(rows_ - 1, p + above_);
        const double* pivot_row = &at(p, p);
        for (std::size_t i = p + 1; i <= last_row; ++i) {
            double& lead = at(i, p);
            if (lead == 0.0) continue;
            const double factor = lead / pivot;
            lead = 0.0;
            double* row = &at(i, p);
            for (std::size_t j = 1; j <= last_col - p; ++j) row[j] -= factor * pivot_row[j];
            x[i] -= factor * x[p];
        }
    }
    for (std::size_t p = rows_; p-- > 0;) {
        const std::size_t count = std::min(rows_ - 1, p + above_) - p;
        const double* row = &at(p, p) + 1;
        const double* solved = x.data() + p + 1;
        // Four sums in turn: a single one would wait on each add before the next.
        double sums[4] = {0, 0, 0, 0};
        std::size_t j = 0;
        for (; j + 4 <= count; j += 4)
            for (std::size_t lane = 0; lane < 4; ++lane) sums[lane] += row[j + lane] * solved[j + lane];
        for (; j < count; ++j) sums[j % 4] += row[j] * solved[j];
        x[p] = (x[p] - ((sums[0] + sums[1]) + (sums[2] + sums[3]))) / row[-1];
    }
}

}  // namespace varnel::analysis
