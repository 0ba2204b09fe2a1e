/*
 * Draws numbers from 0 to 36 out of a Mersenne Twister, one slice of its state at a time. When
 * next() has used up a slice, fill() has a kernel remake the following words in place and store
 * the accepted draws. Seeding only sets the words, so the first draw starts a new state. Both jobs
 * have a scalar and an AVX2 kernel, chosen once as a pair.
 */
#include "analysis/seeded_draws.hpp"

#include "numeric/avx2.hpp"

namespace varnel::analysis {

namespace {

constexpr int WORDS = numeric::TWISTER_WORDS;
constexpr int SLICE = SeededDraws::SLICE;

// Makes words [from, to) and keeps their accepted draws, in order; returns how many.
template <class W>
VARNEL_ALWAYS_INLINE int make_slice(std::uint32_t* w, int from, int to, std::uint8_t* out) noexcept {
    // Slices must be made in rising order: new word i comes from words i, i + 1 and i + 397,
    // wrapping round the state.
    numeric::refill_slice<W>(w, from, to);
    std::uint32_t bits[SLICE];
    for (int i = from; i < to; ++i) bits[i - from] = numeric::spin_bits(w[i]);
    int n = 0;
    // n never passes i, so writes stay within SLICE bytes. Bits 12, 50, 7 leave 12, 7 and n = 2:
    // the 7 overwrites the rejected 50.
    for (int i = 0; i < to - from; ++i) {
        out[n] = static_cast<std::uint8_t>(bits[i]);  // every word is written, only accepted ones advance
        n += bits[i] < numeric::SPIN_RANGE ? 1 : 0;
    }
    return n;
}

int make_slice_scalar(std::uint32_t* w, int from, int to, std::uint8_t* out) noexcept {
    return make_slice<std::uint32_t>(w, from, to, out);
}

#ifdef VARNEL_X86
VARNEL_TARGET_AVX2 int make_slice_avx2(std::uint32_t* w, int from, int to, std::uint8_t* out) noexcept {
    return make_slice<numeric::Words8>(w, from, to, out);
}
#endif

using Words = std::array<std::uint32_t, WORDS>;

void seed_scalar(Words* const* states, const std::uint64_t* magnitudes, int count) noexcept {
    for (int s = 0; s < count; ++s) numeric::seed_words(*states[s], magnitudes[s]);
}

#ifdef VARNEL_X86
VARNEL_TARGET_AVX2 void seed_avx2(Words* const* states, const std::uint64_t* magnitudes, int count) noexcept {
    using Seeds = numeric::WordsBy<SeededDraws::TOGETHER / 8>;
    using Lanes = numeric::WordLanes<Seeds>;
    constexpr int LANES = Lanes::WIDTH;
    static_assert(LANES == SeededDraws::TOGETHER);
    // The key terms of each lane, as seed_words makes them for one seed.
    alignas(32) std::uint32_t even[LANES] = {}, odd[LANES] = {};
    for (int s = 0; s < count; ++s) {
        const auto low = static_cast<std::uint32_t>(magnitudes[s]);
        const auto high = static_cast<std::uint32_t>(magnitudes[s] >> 32);
        even[s] = low;
        // Term j adds j to its key word, and a one-word key repeats its only term. Magnitude 5
        // gives 5 and 5; 2**32 + 5 gives 5 and 1 + 1 = 2.
        odd[s] = high != 0 ? high + 1 : low;
    }
    alignas(32) Seeds lanes[WORDS];
    numeric::seed_by_key<Seeds>(lanes, Lanes::load(even), Lanes::load(odd));
    alignas(32) std::uint32_t word[LANES];
    // lanes[i] holds word i of all the states, so this transposes them. Lanes from count on were
    // seeded from zeros and are dropped.
    for (int i = 0; i < WORDS; ++i) {
        Lanes::store(word, lanes[i]);
        for (int s = 0; s < count; ++s) (*states[s])[static_cast<std::size_t>(i)] = word[s];
    }
}
#endif

struct Kernels {
    int (*make_slice)(std::uint32_t*, int, int, std::uint8_t*) noexcept;
    void (*seed)(Words* const*, const std::uint64_t*, int) noexcept;
};

Kernels best_kernels() noexcept {
#ifdef VARNEL_X86
    if (numeric::cpu_has_avx2()) return {make_slice_avx2, seed_avx2};
#endif
    return {make_slice_scalar, seed_scalar};
}

// Chosen at first use, once every constructor (the processor's own probe among them) has run.
const Kernels& kernels() noexcept {
    static const Kernels chosen = best_kernels();
    return chosen;
}

}  // namespace

void SeededDraws::seed_together(SeededDraws* const* draws, const std::uint64_t* magnitudes, int count) noexcept {
    Words* states[TOGETHER];
    // The reset discards draws left from an earlier seed and marks the state as used up.
    for (int s = 0; s < count; ++s) {
        *draws[s] = SeededDraws();
        states[s] = &draws[s]->words_;
    }
    kernels().seed(states, magnitudes, count);
}

void SeededDraws::fill() noexcept {
    do {
        if (made_ == WORDS) made_ = 0;
        // 624 is no multiple of 32: the last slice, from 608, has 16 words.
        const int to = made_ + SLICE < WORDS ? made_ + SLICE : WORDS;
        count_ = kernels().make_slice(words_.data(), made_, to, draws_.data());
        made_ = to;
        next_ = 0;
    } while (count_ == 0);
}

}  // namespace varnel::analysis
