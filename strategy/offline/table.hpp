// The fixed data of a simulated run: the stake ladder and the covered numbers.
#pragma once
#include <array>
#include <cstdint>

namespace varnel::offline {

inline constexpr int STEPS = 27;
inline constexpr std::array<int, STEPS> LADDER = {1,  1,  1,  1,  2,  2,   3,   4,   5,   6,   8,   10,  13, 17,
                                                    22, 29, 37, 48, 62, 80, 104, 134, 173, 224, 290, 375, 485};
inline constexpr std::array<int, 8> COVERED = {8, 11, 17, 20, 27, 30, 31, 34};

inline constexpr std::uint64_t COVERED_MASK = [] {
    std::uint64_t mask = 0;
    for (int n : COVERED) mask |= std::uint64_t{1} << n;
    return mask;
}();

inline constexpr bool is_covered(long long n) noexcept { return n >= 0 && n < 64 && ((COVERED_MASK >> n) & 1) != 0; }

// Runs per estimate.
inline constexpr int RUNS = 10000;

}  // namespace varnel::offline
