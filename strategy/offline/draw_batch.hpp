// randint(0, 36) drawn a whole generator state at a time: the 624 words are
// refilled in one pass, tempered in bulk, and the accepted 6-bit draws kept in
// a buffer with the position of the word each came from, so the state can be
// handed back at exactly the word after the last draw used.
#pragma once
#include <array>
#include <cstdint>

#include "numeric/twister.hpp"
#include "strategy/offline/table.hpp"

namespace varnel::offline {

// How a batch is refilled and tempered. Every path gives the same words; the
// fastest one the processor supports is chosen at the first batch.
enum class BatchPath { scalar, avx2 };

bool batch_path_supported(BatchPath path) noexcept;
BatchPath batch_path() noexcept;
// Tests force each path in turn; an unsupported path is refused (false).
bool set_batch_path(BatchPath path) noexcept;

// One accepted draw: the word's position, whether it is a covered number, the number.
inline constexpr int entry_position(std::uint32_t e) noexcept { return static_cast<int>(e >> 8); }
inline constexpr bool entry_hit(std::uint32_t e) noexcept { return ((e >> 7) & 1u) != 0; }
inline constexpr int entry_number(std::uint32_t e) noexcept { return static_cast<int>(e & 63u); }

class DrawBatch {
public:
    static constexpr int WORDS = numeric::TWISTER_WORDS;

    // The interpreter's state: raw (untempered) words and the next word's index.
    void load(const std::array<std::uint32_t, WORDS>& words, int index) noexcept {
        words_ = words;
        scanned_from_ = index;
        count_ = next_ = 0;
    }
    const std::array<std::uint32_t, WORDS>& words() const noexcept { return words_; }
    // The index of the state after the draws taken so far.
    int index() const noexcept { return next_ > 0 ? entry_position(entries_[next_ - 1]) + 1 : scanned_from_; }

    // The accepted draws of this batch; [next(), count()) are still to be taken.
    const std::uint32_t* entries() const noexcept { return entries_.data(); }
    int count() const noexcept { return count_; }
    int next() const noexcept { return next_; }
    void set_next(int next) noexcept { next_ = next; }
    bool empty() const noexcept { return next_ == count_; }
    // The next draw (the batch must not be empty).
    std::uint32_t take() noexcept { return entries_[next_++]; }

    // Scans the rest of the state (refilling it first when it is used up)
    // until at least one draw is accepted. Call only when empty and only
    // right before taking a draw, so index() never points into words that
    // the interpreter has not reached yet.
    void fill() noexcept;

private:
    alignas(32) std::array<std::uint32_t, WORDS> words_{};
    // Vector compaction stores whole vectors: room for one past the last entry.
    alignas(32) std::array<std::uint32_t, WORDS + 8> entries_{};
    int scanned_from_ = WORDS;
    int count_ = 0;
    int next_ = 0;
};

}  // namespace varnel::offline
