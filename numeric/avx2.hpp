// Eight 32-bit words in one AVX2 register, with the operators the twister's
// recurrence and tempering are written in (numeric/twister.hpp). Compiled on
// x86 only (VARNEL_X86); every function that uses them carries
// VARNEL_TARGET_AVX2 and runs only where cpu_has_avx2() said yes.
#pragma once
#include <cstdint>

#include "numeric/twister.hpp"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || (defined(_M_IX86) && !defined(_M_ARM64EC))
#define VARNEL_X86 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// MSVC compiles AVX2 intrinsics in any function; the caller checks the processor.
#define VARNEL_TARGET_AVX2
#else
#define VARNEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

#ifdef VARNEL_X86
namespace varnel::numeric {

struct Words8 {
    __m256i v;
};

VARNEL_TARGET_AVX2 inline Words8 broadcast8(std::uint32_t x) noexcept {
    return {_mm256_set1_epi32(static_cast<int>(x))};
}
VARNEL_TARGET_AVX2 inline Words8 operator^(const Words8& a, const Words8& b) noexcept {
    return {_mm256_xor_si256(a.v, b.v)};
}
VARNEL_TARGET_AVX2 inline Words8 operator|(const Words8& a, const Words8& b) noexcept {
    return {_mm256_or_si256(a.v, b.v)};
}
VARNEL_TARGET_AVX2 inline Words8 operator&(const Words8& a, const Words8& b) noexcept {
    return {_mm256_and_si256(a.v, b.v)};
}
VARNEL_TARGET_AVX2 inline Words8 operator&(const Words8& a, std::uint32_t b) noexcept { return a & broadcast8(b); }
VARNEL_TARGET_AVX2 inline Words8 operator-(const Words8& a, const Words8& b) noexcept {
    return {_mm256_sub_epi32(a.v, b.v)};
}
VARNEL_TARGET_AVX2 inline Words8 operator-(const Words8& a, std::uint32_t b) noexcept { return a - broadcast8(b); }
VARNEL_TARGET_AVX2 inline Words8 operator+(const Words8& a, const Words8& b) noexcept {
    return {_mm256_add_epi32(a.v, b.v)};
}
// The low 32 bits of each product, as uint32_t arithmetic gives them.
VARNEL_TARGET_AVX2 inline Words8 operator*(const Words8& a, std::uint32_t b) noexcept {
    return {_mm256_mullo_epi32(a.v, broadcast8(b).v)};
}
VARNEL_TARGET_AVX2 inline Words8 operator>>(const Words8& a, int bits) noexcept {
    return {_mm256_srli_epi32(a.v, bits)};
}
VARNEL_TARGET_AVX2 inline Words8 operator<<(const Words8& a, int bits) noexcept {
    return {_mm256_slli_epi32(a.v, bits)};
}

template <>
struct WordLanes<Words8> {
    static constexpr int WIDTH = 8;
    VARNEL_TARGET_AVX2 static Words8 load(const std::uint32_t* p) noexcept {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    VARNEL_TARGET_AVX2 static void store(std::uint32_t* p, const Words8& w) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w.v);
    }
    VARNEL_TARGET_AVX2 static Words8 broadcast(std::uint32_t x) noexcept { return broadcast8(x); }
};

// Several vectors worked side by side: a chain of dependent steps (the
// seeding) then runs as many chains at once, where one would wait on its
// multiply.
template <int K>
struct WordsBy {
    Words8 v[K];
};

#define VARNEL_WORDS_BY(op, right_type, right_lane)                                                   \
    template <int K>                                                                                  \
    VARNEL_TARGET_AVX2 inline WordsBy<K> operator op(const WordsBy<K>& a, right_type b) noexcept {    \
        WordsBy<K> out;                                                                               \
        for (int k = 0; k < K; ++k) out.v[k] = a.v[k] op right_lane;                                  \
        return out;                                                                                   \
    }
VARNEL_WORDS_BY(^, const WordsBy<K>&, b.v[k])
VARNEL_WORDS_BY(+, const WordsBy<K>&, b.v[k])
VARNEL_WORDS_BY(-, std::uint32_t, b)
VARNEL_WORDS_BY(*, std::uint32_t, b)
VARNEL_WORDS_BY(>>, int, b)
#undef VARNEL_WORDS_BY

template <int K>
struct WordLanes<WordsBy<K>> {
    static constexpr int WIDTH = 8 * K;
    VARNEL_TARGET_AVX2 static WordsBy<K> load(const std::uint32_t* p) noexcept {
        WordsBy<K> w;
        for (int k = 0; k < K; ++k) w.v[k] = WordLanes<Words8>::load(p + 8 * k);
        return w;
    }
    VARNEL_TARGET_AVX2 static void store(std::uint32_t* p, const WordsBy<K>& w) noexcept {
        for (int k = 0; k < K; ++k) WordLanes<Words8>::store(p + 8 * k, w.v[k]);
    }
    VARNEL_TARGET_AVX2 static WordsBy<K> broadcast(std::uint32_t x) noexcept {
        WordsBy<K> w;
        for (int k = 0; k < K; ++k) w.v[k] = broadcast8(x);
        return w;
    }
};

// The processor has AVX2 and the system saves its registers.
inline bool cpu_has_avx2() noexcept {
#if defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuid(info, 1);
    const bool osxsave = (info[2] & (1 << 27)) != 0, avx = (info[2] & (1 << 28)) != 0;
    if (!osxsave || !avx || (_xgetbv(0) & 6) != 6) return false;  // the OS saves the YMM registers
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2");
#endif
}

}  // namespace varnel::numeric
#endif
