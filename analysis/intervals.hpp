// The 95 % intervals of sampled figures, worked out in one place: one z for
// every interval, the half-widths of shares and means, and Wilson's interval
// for a share, which stays inside [0, 1] and is never empty, even for a stop
// seen in none of the sessions or in all of them. No interval of a finite
// sample is ever zero: a share's comes from Wilson's, and a mean's is at least
// the granularity of what is averaged.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>

namespace varnel::analysis {

// The two-sided 95 % quantile of the normal law.
inline constexpr double Z95 = 1.959963984540054;

// The two-sided 95 % quantile of Student's law with `df` degrees of freedom:
// a mean of a few sessions estimates its spread too, and a normal quantile
// would overstate what they tell. Past 30 the normal one is close enough.
inline double t95(double df) {
    static constexpr std::array<double, 30> QUANTILES = {
        12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
        2.120,  2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    return df >= 1 && df <= 30 ? QUANTILES[static_cast<std::size_t>(df) - 1] : Z95;
}

// A mean of `n` values, from their sum and the sum of their squares; never
// below `granularity`, the step of what is averaged. One value tells nothing
// of the spread: its interval is unbounded.
inline double mean_halfwidth(double sum, double squares, double n, double granularity) {
    if (n < 2) return HUGE_VAL;
    const double mean = sum / n;
    const double variance = std::max(0.0, (squares - n * mean * mean) / (n - 1));
    return std::max(t95(n - 1) * std::sqrt(variance / n), granularity);
}

struct Interval {
    double low;
    double high;
};

// Wilson's score interval for `k` of `n` sessions: all of [0, 1] for none.
inline Interval wilson(double k, double n) {
    if (!(n > 0)) return {0.0, 1.0};
    const double p = k / n;
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    // Rounding never leaves the share itself outside.
    return {std::clamp(centre - half, 0.0, p), std::clamp(centre + half, p, 1.0)};
}

// The half-width about `p` = k / n that covers Wilson's interval: above zero
// for every finite sample, even when no session or every one met the stop.
inline double share_cover(double k, double n) {
    const Interval w = wilson(k, n);
    const double p = n > 0 ? k / n : 0.5;
    return std::max(p - w.low, w.high - p);
}

}  // namespace varnel::analysis
