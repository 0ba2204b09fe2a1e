// randint(0, 36) of random.Random(seed) for one native session, drawn a slice
// of the generator's state at a time: a slice of words is made in one pass
// (eight at a time where the processor has AVX2), tempered in bulk, and its
// accepted draws kept in order. A session uses a fraction of a state, so only
// the slices it reaches are made.
#pragma once
#include <array>
#include <cstdint>

#include "numeric/twister.hpp"

namespace varnel::analysis {

class SeededDraws {
public:
    // Words made in one pass: about 18 draws.
    static constexpr int SLICE = 32;

    // Seeds made at once by seed_together: as many as four vectors have lanes.
    static constexpr int TOGETHER = 32;

    // As random.Random(seed) for an int seed of this magnitude.
    explicit SeededDraws(std::uint64_t seed_magnitude) noexcept { numeric::seed_words(words_, seed_magnitude); }
    // Unseeded: for seed_together.
    SeededDraws() = default;

    // draws[i] as SeededDraws(magnitudes[i]) for i < count <= TOGETHER, seeded
    // side by side in the lanes of a vector where the processor has AVX2:
    // seeding costs far more than a short session's draws.
    static void seed_together(SeededDraws* const* draws, const std::uint64_t* magnitudes, int count) noexcept;

    // The next randint(0, 36).
    int next() noexcept {
        if (next_ == count_) fill();
        return draws_[static_cast<std::size_t>(next_++)];
    }

private:
    // Makes and scans the next slices until one holds a draw.
    void fill() noexcept;

    alignas(32) std::array<std::uint32_t, numeric::TWISTER_WORDS> words_{};
    std::array<std::uint8_t, SLICE> draws_{};
    int made_ = numeric::TWISTER_WORDS;  // words of the current state made; all of them: a new state next
    int count_ = 0;
    int next_ = 0;
};

}  // namespace varnel::analysis
