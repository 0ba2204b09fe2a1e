// Amounts to the cent, exactly as the interpreter's floats give them, worked
// as integers on a double's bits: so nothing depends on the platform's long
// double or on fused multiply-add.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

namespace varnel::numeric {

// 100 |x| cut at the cent, for a normal x = ±mant * 2^-shift (mant its 53-bit
// significand) with 1 <= shift <= 60, so that mant * 100 is exact below 2^60.
struct CentsCut {
    std::uint64_t whole;  // whole cents, rounded down
    std::uint64_t rest;   // the rest, in units of 2^-shift cents
    std::uint64_t one;    // one cent in those units: 2^shift
};

// 1075 minus the biased exponent: the shift of CentsCut, for a normal x.
inline int cents_shift(std::uint64_t bits) noexcept { return 1075 - static_cast<int>((bits >> 52) & 0x7ff); }

inline CentsCut cut_cents(std::uint64_t bits, int shift) noexcept {
    const std::uint64_t mant = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const std::uint64_t scaled = mant * 100;
    const std::uint64_t one = std::uint64_t{1} << shift;
    return {scaled >> shift, scaled & (one - 1), one};
}

// round(x, 2) for a float: the exact binary value of x rounded half-even to
// two decimals, then the double nearest to that decimal.
inline double round_cents(double x) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) return x;  // nan and infinities round to themselves
    const int shift = cents_shift(bits);
    if (shift <= 0) return x;  // |x| >= 2^52: already a whole number
    // |x| < 2^-7 (and subnormals, zeros): |x| * 100 < 0.78, so the cents are 0 or 1;
    // below 2^-8 they are 0 and only the sign survives.
    if (biased == 0 || shift > 60) return std::copysign(0.0, x);
    const CentsCut cut = cut_cents(bits, shift);
    std::uint64_t cents = cut.whole;
    const std::uint64_t half = cut.one / 2;
    if (cut.rest > half || (cut.rest == half && (cents & 1) != 0)) ++cents;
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

// A float balance is counted in cents only while every amount of its run
// stays below this: a double there is within 2^-13 of the value it stands
// for, so a sum's own rounding error (a few hundredths of a cent at most)
// cannot move its rounding to the cent, unlike a payout's own fraction near
// half a cent, which payout_cents refuses.
inline constexpr double CENTS_BOUND = 1099511627776.0;  // 2^40

// The cents of a payout p added to a balance of whole cents: the balance plus
// p, rounded to the cent, is the balance plus round(100 p) unless 100 p lies
// near a half (then the sum's own rounding error could tip it). Nothing there,
// and nothing for |p| of 2^41 or more, or below 2^-8.
inline std::optional<std::int64_t> payout_cents(double p) noexcept {
    if (p == 0) return 0;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(p);
    const int shift = cents_shift(bits);
    if (shift < 12 || shift > 60) return std::nullopt;
    const CentsCut cut = cut_cents(bits, shift);
    const std::uint64_t half = cut.one / 2;
    const std::uint64_t margin = cut.one / 10;  // a tenth of a cent
    if (cut.rest + margin >= half && cut.rest <= half + margin) return std::nullopt;
    const auto cents = static_cast<std::int64_t>(cut.whole + (cut.rest > half ? 1 : 0));
    return p < 0 ? -cents : cents;
}

}  // namespace varnel::numeric
