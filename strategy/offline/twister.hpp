// The interpreter's generator (MT19937, 32-bit words) and its randint(0, 36),
// run natively on a copy of the state that `random` hands out.
#pragma once
#include <array>
#include <cstdint>

namespace varnel::offline {

class Twister {
public:
    static constexpr int WORDS = 624;

    std::array<std::uint32_t, WORDS> words{};
    int index = WORDS;  // next word to hand out; WORDS means "refill first"

    std::uint32_t next() noexcept {
        if (index >= WORDS) refill();
        std::uint32_t y = words[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    // randint(0, 36): randrange(0, 37) takes 6 bits at a time (the top bits of a
    // word) and draws again while the value is 37 or more.
    int spin() noexcept {
        std::uint32_t r;
        do {
            r = next() >> 26;
        } while (r >= 37);
        return static_cast<int>(r);
    }

private:
    void refill() noexcept {
        constexpr int SHIFT = 397;
        constexpr auto twist = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            const std::uint32_t y = (a & 0x80000000u) | (b & 0x7fffffffu);
            return c ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
        };
        int k = 0;
        for (; k < WORDS - SHIFT; ++k) words[k] = twist(words[k], words[k + 1], words[k + SHIFT]);
        for (; k < WORDS - 1; ++k) words[k] = twist(words[k], words[k + 1], words[k + SHIFT - WORDS]);
        words[WORDS - 1] = twist(words[WORDS - 1], words[0], words[SHIFT - 1]);
        index = 0;
    }
};

}  // namespace varnel::offline
