// round(x, 2) for a float, exactly as the interpreter computes it, without
// calling it: the exact binary value of x rounded half-even to two decimals,
// then the double nearest to that decimal. Pure integer work on the bits, so
// it does not depend on the platform's long double or on fused multiply-add.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>

namespace varnel::offline {

inline double round_cents(double x) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) return x;  // nan and infinities round to themselves
    // A normal |x| is mant * 2^-shift with mant in [2^52, 2^53).
    const int shift = 1075 - biased;
    if (shift <= 0) return x;  // |x| >= 2^52: already a whole number
    // |x| < 2^-7 (and subnormals, zeros): |x| * 100 < 0.78, so the cents are 0 or 1;
    // below 2^-8 they are 0 and only the sign survives.
    if (biased == 0 || shift > 60) return std::copysign(0.0, x);
    const std::uint64_t mant = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const std::uint64_t scaled = mant * 100;  // |x| * 100 * 2^shift, below 2^60: exact
    std::uint64_t cents = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (cents & 1) != 0)) ++cents;
    double magnitude;
    if (cents < (std::uint64_t{1} << 53)) {
        // cents is exact as a double, so one correctly rounded division gives the nearest double.
        magnitude = static_cast<double>(cents) / 100.0;
    } else {
        // Here the result is >= 2^46, its rounding points are multiples of 2^-7, and
        // (cents % 100) / 100 is either exact or at least 1/12800 away from any of them:
        // the tiny error of that quotient cannot change the final rounding.
        magnitude = static_cast<double>(cents / 100) + static_cast<double>(cents % 100) / 100.0;
    }
    return std::copysign(magnitude, x);
}

}  // namespace varnel::offline
