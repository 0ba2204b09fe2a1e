// Two doubles computed side by side with SSE2, which every x86-64 processor
// has: written with its intrinsics, not a compiler's vector extension, so that
// every compiler (MSVC's too) builds it, with no target attribute. Each
// operation takes the same steps as on one double, so each lane's figures are
// those of its double alone.
#pragma once
#include <cstddef>
#include <emmintrin.h>

#include "numeric/always_inline.hpp"

namespace varnel::numeric {

// Kept as doubles: a pair may lie at any address (its loads and stores are
// unaligned), and the compiler holds it in a register between operations.
struct DoublePair {
    double lane[2];
};

// Per lane, how many comparisons held, negated: a comparison gives -1 where it
// holds, as the compilers' vectors do.
struct PairCount {
    long long lane[2];
    long long operator[](std::size_t i) const { return lane[i]; }
};

VARNEL_ALWAYS_INLINE __m128d register_of(const DoublePair& a) { return _mm_loadu_pd(a.lane); }
VARNEL_ALWAYS_INLINE DoublePair pair_of(__m128d v) {
    DoublePair out;
    _mm_storeu_pd(out.lane, v);
    return out;
}

VARNEL_ALWAYS_INLINE DoublePair operator+(const DoublePair& a, const DoublePair& b) {
    return pair_of(_mm_add_pd(register_of(a), register_of(b)));
}
VARNEL_ALWAYS_INLINE DoublePair operator-(const DoublePair& a, const DoublePair& b) {
    return pair_of(_mm_sub_pd(register_of(a), register_of(b)));
}
VARNEL_ALWAYS_INLINE DoublePair operator*(const DoublePair& a, double b) {
    return pair_of(_mm_mul_pd(register_of(a), _mm_set1_pd(b)));
}
VARNEL_ALWAYS_INLINE DoublePair operator*(double a, const DoublePair& b) {
    return pair_of(_mm_mul_pd(_mm_set1_pd(a), register_of(b)));
}
VARNEL_ALWAYS_INLINE DoublePair& operator+=(DoublePair& a, const DoublePair& b) { return a = a + b; }
VARNEL_ALWAYS_INLINE DoublePair& operator-=(DoublePair& a, const DoublePair& b) { return a = a - b; }

VARNEL_ALWAYS_INLINE PairCount operator!=(const DoublePair& a, const DoublePair& b) {
    PairCount out;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.lane),
                     _mm_castpd_si128(_mm_cmpneq_pd(register_of(a), register_of(b))));
    return out;
}
VARNEL_ALWAYS_INLINE PairCount& operator-=(PairCount& a, const PairCount& b) {
    const __m128i sum = _mm_sub_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.lane)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.lane)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.lane), sum);
    return a;
}

}  // namespace varnel::numeric
