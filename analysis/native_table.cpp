/*
 * Expands a seed magnitude into a full generator state in three passes: a fixed fill, a key mix
 * and a final scramble, each word depending on the one before.
 */
#include "analysis/native_table.hpp"

namespace varnel::analysis {

void seed_twister(offline::Twister& twister, std::uint64_t seed_magnitude) {
    constexpr int N = offline::Twister::WORDS;
    auto& mt = twister.words;
    // init_genrand(19650218)
    mt[0] = 19650218u;
    for (int i = 1; i < N; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);

    // The key: |seed| in 32-bit words, least significant first; zero is one word.
    std::uint32_t key[2] = {static_cast<std::uint32_t>(seed_magnitude),
                            static_cast<std::uint32_t>(seed_magnitude >> 32)};
    // Seed 5 must count as one word: with two, j would reach 1 and alter the state.
    const int key_length = key[1] != 0 ? 2 : 1;

    int i = 1;
    int j = 0;
    for (int k = std::max(N, key_length); k > 0; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
        if (j >= key_length) j = 0;
    }
    // i carries on from the first pass, at 2 after its N steps; resetting it would change every
    // result.
    for (int k = N - 1; k > 0; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
        ++i;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
    }
    mt[0] = 0x80000000u;
    twister.index = N;
}

}  // namespace varnel::analysis
