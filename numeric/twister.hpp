// The interpreter's generator (MT19937 on 32-bit words): its recurrence and
// tempering written once, for one word at a time and for a whole vector of
// words (numeric/avx2.hpp); its seeding from an int; and the word-by-word
// generator with the interpreter's randint(0, 36).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

// The pieces below are written for any word type and always inlined.
#include "numeric/always_inline.hpp"

namespace varnel::numeric {

inline constexpr int TWISTER_WORDS = 624;
// The recurrence reads the word this far ahead (or TWISTER_WORDS - this behind).
inline constexpr int TWISTER_SHIFT = 397;

// How a word type is read from and written to the state, and how many words
// it holds. A plain word is one; numeric/avx2.hpp adds eight at a time.
template <class W>
struct WordLanes;

template <>
struct WordLanes<std::uint32_t> {
    static constexpr int WIDTH = 1;
    static std::uint32_t load(const std::uint32_t* p) noexcept { return *p; }
    static void store(std::uint32_t* p, std::uint32_t w) noexcept { *p = w; }
    static std::uint32_t broadcast(std::uint32_t x) noexcept { return x; }
};

// One word of the next state from words k, k + 1 and k + 397 (mod 624).
template <class W>
VARNEL_ALWAYS_INLINE W twist(const W& a, const W& b, const W& c) noexcept {
    const W y = (a & 0x80000000u) | (b & 0x7fffffffu);
    const W odd = W{} - (y & 1u);  // all ones where y is odd
    return c ^ (y >> 1) ^ (odd & 0x9908b0dfu);
}

// The tempering without its last step (y ^ y >> 18), which cannot reach the
// top 14 bits: all that randint(0, 36) looks at.
template <class W>
VARNEL_ALWAYS_INLINE W temper_high(const W& word) noexcept {
    W y = word ^ (word >> 11);
    y = y ^ ((y << 7) & 0x9d2c5680u);
    return y ^ ((y << 15) & 0xefc60000u);
}

inline std::uint32_t temper(std::uint32_t word) noexcept {
    const std::uint32_t y = temper_high(word);
    return y ^ (y >> 18);
}

// randint(0, 36) is randrange(37): it takes the top 6 bits of a tempered
// word and draws again while they are 37 or more.
inline constexpr std::uint32_t SPIN_RANGE = 37;
template <class W>
VARNEL_ALWAYS_INLINE W spin_bits(const W& word) noexcept {
    return temper_high(word) >> 26;
}

// Words [k, end) of the next state, a whole W at a time while one fits, then
// one by one; `ahead` is where the third input lies. A W loads all its inputs
// before it stores, so it reads word k + 1 still old and, past word 227, the
// words 227 behind already new, as the word-by-word recurrence does.
template <class W>
VARNEL_ALWAYS_INLINE void twist_span(std::uint32_t* w, int k, int end, int ahead) noexcept {
    using L = WordLanes<W>;
    for (; k + L::WIDTH <= end; k += L::WIDTH)
        L::store(w + k, twist(L::load(w + k), L::load(w + k + 1), L::load(w + k + ahead)));
    for (; k < end; ++k) w[k] = twist(w[k], w[k + 1], w[k + ahead]);
}

// Words [from, to) of the next state, in place, once words [0, from) are
// made: a state made a slice at a time, in order, is the one refill makes.
template <class W>
VARNEL_ALWAYS_INLINE void refill_slice(std::uint32_t* w, int from, int to) noexcept {
    constexpr int N = TWISTER_WORDS, M = TWISTER_SHIFT;
    twist_span<W>(w, from, std::min(to, N - M), M);
    twist_span<W>(w, std::max(from, N - M), std::min(to, N - 1), M - N);
    if (to == N) w[N - 1] = twist(w[N - 1], w[0], w[M - 1]);
}

// The next state of all 624 words, in place.
template <class W>
VARNEL_ALWAYS_INLINE void refill(std::uint32_t* w) noexcept {
    refill_slice<W>(w, 0, TWISTER_WORDS);
}

// init_genrand(19650218), where every seeding starts: the same words for every seed.
inline constexpr std::array<std::uint32_t, TWISTER_WORDS> GENRAND_START = [] {
    std::array<std::uint32_t, TWISTER_WORDS> mt{};
    mt[0] = 19650218u;
    for (int i = 1; i < TWISTER_WORDS; ++i)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    return mt;
}();

// init_by_array over a key of one or two words, for as many states as W has
// lanes at once: mt[i] holds word i of each. Step k adds key[j] + j, j = k
// modulo the key's length: `even` on the steps where j is 0, `odd` where it
// is 1 (for a one-word key, the same word on both).
template <class W>
VARNEL_ALWAYS_INLINE void seed_by_key(W* mt, const W& even, const W& odd) noexcept {
    using L = WordLanes<W>;
    constexpr int N = TWISTER_WORDS;
    for (int i = 0; i < N; ++i) mt[i] = L::broadcast(GENRAND_START[static_cast<std::size_t>(i)]);
    // Each step reads the word the step before wrote (word 0 is a copy of the
    // last one after a wrap): kept in a register, not read back.
    W last = mt[0];
    int i = 1;
    const auto next_i = [&] {  // past the last word, on from word 1 with word 0 a copy of it
        if (++i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
    };
    for (int k = 0; k < N; ++k) {  // max(N, the key's length) steps
        last = (mt[i] ^ ((last ^ (last >> 30)) * 1664525u)) + ((k & 1) != 0 ? odd : even);
        mt[i] = last;
        next_i();
    }
    for (int k = N - 1; k > 0; --k) {
        last = (mt[i] ^ ((last ^ (last >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
        mt[i] = last;
        next_i();
    }
    mt[0] = L::broadcast(0x80000000u);
}

// The state of random.Random(seed) for an int seed: init_by_array over the
// 32-bit words of |seed|, least significant first (zero is one word).
inline void seed_words(std::array<std::uint32_t, TWISTER_WORDS>& mt, std::uint64_t seed_magnitude) noexcept {
    const auto low = static_cast<std::uint32_t>(seed_magnitude), high = static_cast<std::uint32_t>(seed_magnitude >> 32);
    seed_by_key<std::uint32_t>(mt.data(), low, high != 0 ? high + 1 : low);
}

// The generator word by word, on a copy of a state `random` hands out or on
// a seeded one.
class Twister {
public:
    static constexpr int WORDS = TWISTER_WORDS;

    std::array<std::uint32_t, WORDS> words{};
    int index = WORDS;  // next word to hand out; WORDS means "refill first"

    static Twister seeded(std::uint64_t seed_magnitude) noexcept {
        Twister t;
        seed_words(t.words, seed_magnitude);
        return t;
    }

    // getrandbits(32)
    std::uint32_t next() noexcept { return temper(next_raw()); }

    // randint(0, 36)
    int spin() noexcept {
        std::uint32_t r;
        do {
            r = spin_bits(next_raw());
        } while (r >= SPIN_RANGE);
        return static_cast<int>(r);
    }

private:
    // The next word of the state, untempered.
    std::uint32_t next_raw() noexcept {
        if (index >= WORDS) {
            refill<std::uint32_t>(words.data());
            index = 0;
        }
        return words[index++];
    }
};

}  // namespace varnel::numeric
