// The 95 % intervals of sampled figures, worked out in one place: one z for
// every interval, the normal half-widths of shares and means, and Wilson's
// interval for a share, which stays inside [0, 1] and is never empty, even
// for a stop seen in none of the sessions or in all of them.
#pragma once
#include <algorithm>
#include <cmath>

namespace varnel::analysis {

// The two-sided 95 % quantile of the normal law.
inline constexpr double Z95 = 1.959963984540054;

// A share `p` of `n` sessions: half the width of its normal interval.
inline double share_halfwidth(double p, double n) { return Z95 * std::sqrt(p * (1 - p) / n); }

// A mean of `n` values, from their sum and the sum of their squares.
inline double mean_halfwidth(double sum, double squares, double n) {
    const double mean = sum / n;
    const double variance = n > 1 ? std::max(0.0, (squares - n * mean * mean) / (n - 1)) : 0.0;
    return Z95 * std::sqrt(variance / n);
}

struct Interval {
    double low;
    double high;
};

// Wilson's score interval for `k` of `n` sessions.
inline Interval wilson(double k, double n) {
    const double p = k / n;
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

}  // namespace varnel::analysis
