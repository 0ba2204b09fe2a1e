// randint(0, 36) drawn a whole generator state at a time: the 624 words are
// refilled in one pass, tempered in bulk, and the accepted 6-bit draws kept in
// a buffer with the position of the word each came from, so the state can be
// handed back at exactly the word after the last draw used.
#pragma once
#include <array>
#include <cstdint>

#include "strategy/offline/table.hpp"
#include "strategy/offline/twister.hpp"

namespace varnel::offline {

// How a batch is refilled and tempered. Every path gives the same words; the
// fastest one the processor supports is chosen at the first batch.
enum class BatchPath { scalar, avx2 };

bool batch_path_supported(BatchPath path) noexcept;
BatchPath batch_path() noexcept;
// Tests force each path in turn; an unsupported path is refused (false).
bool set_batch_path(BatchPath path) noexcept;

class DrawBatch {
public:
    static constexpr int kWords = Twister::kWords;

    // The interpreter's state: raw (untempered) words and the next word's index.
    void load(const std::array<std::uint32_t, kWords>& words, int index) noexcept {
        words_ = words;
        scanned_from_ = index;
        count_ = next_ = 0;
    }
    const std::array<std::uint32_t, kWords>& words() const noexcept { return words_; }
    // The index of the state after the draws taken so far.
    int index() const noexcept { return next_ > 0 ? pos_[next_ - 1] + 1 : scanned_from_; }

    bool empty() const noexcept { return next_ == count_; }
    // The next draw (the batch must not be empty): true when it is a covered number.
    bool hit() noexcept { return hits_[next_++] != 0; }
    // Only for tests: the next draw's number.
    int number() noexcept { return numbers_[next_++]; }

    // Scans the rest of the state (refilling it first when it is used up)
    // until at least one draw is accepted. Call only when empty and only
    // right before taking a draw, so index() never points into words that
    // the interpreter has not reached yet.
    void fill() noexcept;

private:
    alignas(32) std::array<std::uint32_t, kWords> words_{};
    alignas(32) std::array<std::uint32_t, kWords> top_{};  // each word's top 6 bits, tempered
    std::array<std::uint8_t, kWords> hits_{};
    std::array<std::uint8_t, kWords> numbers_{};
    std::array<std::uint16_t, kWords> pos_{};
    int scanned_from_ = kWords;
    int count_ = 0;
    int next_ = 0;
};

}  // namespace varnel::offline
