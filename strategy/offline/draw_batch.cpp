#include "strategy/offline/draw_batch.hpp"

#include <atomic>

#include "numeric/avx2.hpp"

namespace varnel::offline {

namespace {

constexpr int WORDS = numeric::TWISTER_WORDS;

constexpr std::uint32_t make_entry(int position, std::uint32_t number) noexcept {
    return (static_cast<std::uint32_t>(position) << 8) |
           (static_cast<std::uint32_t>((COVERED_MASK >> number) & 1u) << 7) | number;
}

// Tempers words [from, to) and keeps the accepted draws from out[n] on; returns their new count.
int scan_words(const std::uint32_t* w, int from, int to, std::uint32_t* out, int n) noexcept {
    for (int i = from; i < to; ++i) {
        const std::uint32_t v = numeric::spin_bits(w[i]);
        out[n] = make_entry(i, v);  // every word is written, only accepted ones advance
        n += v < numeric::SPIN_RANGE ? 1 : 0;
    }
    return n;
}

void refill_scalar(std::uint32_t* w) noexcept { numeric::refill<std::uint32_t>(w); }

// Tempers words [from, 624) and keeps the accepted draws; returns their count.
int scan_scalar(const std::uint32_t* w, int from, std::uint32_t* out) noexcept {
    return scan_words(w, from, WORDS, out, 0);
}

#ifdef VARNEL_X86
VARNEL_TARGET_AVX2 void refill_avx2(std::uint32_t* w) noexcept { numeric::refill<numeric::Words8>(w); }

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
    using Lanes8 = numeric::WordLanes<numeric::Words8>;
    int i = (from + 7) & ~7;  // word by word up to the next whole vector (624 is one)
    int n = scan_words(w, from, i, out, 0);
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(numeric::SPIN_RANGE));
    const __m256i covered_low = _mm256_set1_epi32(static_cast<int>(COVERED_MASK & 0xffffffffu));
    const __m256i covered_high = _mm256_set1_epi32(static_cast<int>(COVERED_MASK >> 32));
    const __m256i thirty_two = _mm256_set1_epi32(32);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; i + 8 <= WORDS; i += 8) {
        const __m256i v = numeric::spin_bits(Lanes8::load(w + i)).v;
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
        Lanes8::store(out + n, {_mm256_permutevar8x32_epi32(entry, order)});
        n += COMPRESS.count[static_cast<std::size_t>(accepted)];
    }
    return n;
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
    if (numeric::cpu_has_avx2()) return BatchPath::avx2;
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
            return numeric::cpu_has_avx2();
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
