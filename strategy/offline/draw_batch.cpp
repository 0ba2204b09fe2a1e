#include "strategy/offline/draw_batch.hpp"

#include <atomic>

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

namespace varnel::offline {

namespace {

constexpr int WORDS = Twister::WORDS;
constexpr int SHIFT = 397;

constexpr std::uint32_t twist(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
    const std::uint32_t y = (a & 0x80000000u) | (b & 0x7fffffffu);
    return c ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
}

// The tempering's last step (y ^= y >> 18) cannot reach the top 6 bits, the
// only ones randint(0, 36) looks at.
constexpr std::uint32_t top6(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    return y >> 26;
}

void refill_scalar(std::uint32_t* w) noexcept {
    int k = 0;
    for (; k < WORDS - SHIFT; ++k) w[k] = twist(w[k], w[k + 1], w[k + SHIFT]);
    for (; k < WORDS - 1; ++k) w[k] = twist(w[k], w[k + 1], w[k + SHIFT - WORDS]);
    w[WORDS - 1] = twist(w[WORDS - 1], w[0], w[SHIFT - 1]);
}

constexpr std::uint32_t make_entry(int position, std::uint32_t number) noexcept {
    return (static_cast<std::uint32_t>(position) << 8) |
           (static_cast<std::uint32_t>((COVERED_MASK >> number) & 1u) << 7) | number;
}

// Tempers words [from, 624) and keeps the accepted draws; returns their count.
int scan_scalar(const std::uint32_t* w, int from, std::uint32_t* out) noexcept {
    int n = 0;
    for (int i = from; i < WORDS; ++i) {
        const std::uint32_t v = top6(w[i]);
        out[n] = make_entry(i, v);  // every word is written, only accepted ones advance
        n += v < 37 ? 1 : 0;
    }
    return n;
}

#ifdef VARNEL_X86
VARNEL_TARGET_AVX2 inline __m256i twist8(__m256i a, __m256i b, __m256i c) noexcept {
    const __m256i y = _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(static_cast<int>(0x80000000u))),
                                      _mm256_and_si256(b, _mm256_set1_epi32(0x7fffffff)));
    // All ones where y is odd: 0 - (y & 1).
    const __m256i odd = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(y, _mm256_set1_epi32(1)));
    const __m256i mag = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(0x9908b0dfu)));
    return _mm256_xor_si256(_mm256_xor_si256(c, _mm256_srli_epi32(y, 1)), mag);
}

// Eight words at a time. Each vector loads its inputs before storing, and
// reads word k + 1 ahead (old) and word k - 227 behind (already new), as the
// word-by-word recurrence does.
VARNEL_TARGET_AVX2 inline __m256i load8(const std::uint32_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VARNEL_TARGET_AVX2 inline void store8(std::uint32_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

VARNEL_TARGET_AVX2 void refill_avx2(std::uint32_t* w) noexcept {
    int k = 0;
    for (; k + 8 <= WORDS - SHIFT; k += 8) store8(w + k, twist8(load8(w + k), load8(w + k + 1), load8(w + k + SHIFT)));
    for (; k < WORDS - SHIFT; ++k) w[k] = twist(w[k], w[k + 1], w[k + SHIFT]);
    for (; k + 8 <= WORDS - 1; k += 8)
        store8(w + k, twist8(load8(w + k), load8(w + k + 1), load8(w + k + SHIFT - WORDS)));
    for (; k < WORDS - 1; ++k) w[k] = twist(w[k], w[k + 1], w[k + SHIFT - WORDS]);
    w[WORDS - 1] = twist(w[WORDS - 1], w[0], w[SHIFT - 1]);
}

// For each 8-bit mask, the lanes it selects in order (as bytes), and how many.
struct Compress {
    std::array<std::uint64_t, 256> lanes{};
    std::array<std::uint8_t, 256> count{};
};
constexpr Compress COMPRESS = [] {
    Compress c;
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if ((m >> lane) & 1) c.lanes[m] |= static_cast<std::uint64_t>(lane) << (8 * n++);
        c.count[m] = static_cast<std::uint8_t>(n);
    }
    return c;
}();

VARNEL_TARGET_AVX2 int scan_avx2(const std::uint32_t* w, int from, std::uint32_t* out) noexcept {
    int n = 0;
    int i = from;
    for (; i < WORDS && (i & 7) != 0; ++i) {  // up to the next whole vector
        const std::uint32_t v = top6(w[i]);
        out[n] = make_entry(i, v);
        n += v < 37 ? 1 : 0;
    }
    const __m256i b = _mm256_set1_epi32(static_cast<int>(0x9d2c5680u));
    const __m256i c = _mm256_set1_epi32(static_cast<int>(0xefc60000u));
    const __m256i limit = _mm256_set1_epi32(37);
    const __m256i covered_low = _mm256_set1_epi32(static_cast<int>(COVERED_MASK & 0xffffffffu));
    const __m256i covered_high = _mm256_set1_epi32(static_cast<int>(COVERED_MASK >> 32));
    const __m256i thirty_two = _mm256_set1_epi32(32);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; i + 8 <= WORDS; i += 8) {
        __m256i y = load8(w + i);
        y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
        y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), b));
        y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), c));
        const __m256i v = _mm256_srli_epi32(y, 26);
        // Shifts of 32 or more give 0, so each half of the covered mask answers for its own numbers.
        const __m256i hit = _mm256_and_si256(
            _mm256_or_si256(_mm256_srlv_epi32(covered_low, v),
                            _mm256_srlv_epi32(covered_high, _mm256_sub_epi32(v, thirty_two))),
            one);
        const __m256i position = _mm256_add_epi32(_mm256_set1_epi32(i), lanes);
        const __m256i entry =
            _mm256_or_si256(_mm256_slli_epi32(position, 8), _mm256_or_si256(_mm256_slli_epi32(hit, 7), v));
        const int accepted = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, v)));
        const __m256i order = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&COMPRESS.lanes[static_cast<std::size_t>(accepted)])));
        store8(out + n, _mm256_permutevar8x32_epi32(entry, order));
        n += COMPRESS.count[static_cast<std::size_t>(accepted)];
    }
    return n;
}

bool cpu_has_avx2() noexcept {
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
#endif

struct Kernels {
    void (*refill)(std::uint32_t*) noexcept;
    int (*scan)(const std::uint32_t*, int, std::uint32_t*) noexcept;
};

Kernels kernels_for(BatchPath path) noexcept {
#ifdef VARNEL_X86
    if (path == BatchPath::avx2) return {refill_avx2, scan_avx2};
#endif
    (void)path;
    return {refill_scalar, scan_scalar};
}

BatchPath best_path() noexcept {
#ifdef VARNEL_X86
    if (cpu_has_avx2()) return BatchPath::avx2;
#endif
    return BatchPath::scalar;
}

// -1 until the first batch picks the best path.
std::atomic<int> chosen{-1};

BatchPath current_path() noexcept {
    int p = chosen.load(std::memory_order_relaxed);
    if (p < 0) {
        p = static_cast<int>(best_path());
        chosen.store(p, std::memory_order_relaxed);
    }
    return static_cast<BatchPath>(p);
}

}  // namespace

bool batch_path_supported(BatchPath path) noexcept {
    switch (path) {
        case BatchPath::scalar:
            return true;
        case BatchPath::avx2:
#ifdef VARNEL_X86
            return cpu_has_avx2();
#else
            return false;
#endif
    }
    return false;
}

BatchPath batch_path() noexcept { return current_path(); }

bool set_batch_path(BatchPath path) noexcept {
    if (!batch_path_supported(path)) return false;
    chosen.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

void DrawBatch::fill() noexcept {
    const Kernels k = kernels_for(current_path());
    // Scanning goes on from the word after the last draw used, so a batch
    // that ended mid-state (a run handed back) continues where it left off.
    int from = index();
    for (;;) {
        if (from >= WORDS) {
            k.refill(words_.data());
            from = 0;
        }
        const int n = k.scan(words_.data(), from, entries_.data());
        scanned_from_ = from;
        count_ = n;
        next_ = 0;
        if (n > 0) return;
        from = WORDS;  // every word rejected: on to the next state
    }
}

}  // namespace varnel::offline
