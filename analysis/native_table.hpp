// A single-zero table played natively, behind the same interfaces as the
// host's live table: the betting window opens at every spin, chips need no
// placing, nothing pauses and the record keeps only what a study needs.
// Results come from a wheel: the interpreter's generator algorithm seeded as
// random.Random(seed), or numbers recorded at a real table.
//
// Draws follow the demo's simulated table draw for draw: 13 results of
// history, one spin while the session reads the table, then one per stake.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/background_work.hpp"
#include "numeric/cents.hpp"
#include "numeric/twister.hpp"
#include "strategy/live/limits.hpp"
#include "strategy/wheel.hpp"

namespace varnel::analysis {

// round(stake, 2) against the table's even-chance maximum.
inline bool within_table_max(double stake, double table_max) { return numeric::round_cents(stake) <= table_max; }

// A seeded wheel never runs out.
class SeededWheel {
public:
    // As random.Random(seed) for an int seed.
    explicit SeededWheel(std::uint64_t seed_magnitude) : twister_(numeric::Twister::seeded(seed_magnitude)) {}
    bool has_next() const { return true; }
    int next() { return twister_.spin(); }

private:
    numeric::Twister twister_;
};

// The numbers given, in order; the table refuses to go on when they run out,
// as the demo's table does with a spin file.
class RecordedWheel {
public:
    explicit RecordedWheel(const std::vector<int>& numbers) : numbers_(numbers) {}
    bool has_next() const { return at_ < numbers_.size(); }
    int next() { return numbers_[at_++]; }

private:
    const std::vector<int>& numbers_;
    std::size_t at_ = 0;
};

// Thrown by a table whose recorded numbers ran out before the session ended.
struct SpinsRanOut {};

template <class Wheel>
class NativeTable {
public:
    using Result = ResultNumber;

    // Spins between two looks at whether the work was cancelled: some microseconds.
    static constexpr std::uint32_t SPINS_PER_LOOK = 256;

    // A recorded wheel needs more than HISTORY numbers. The table plays as
    // part of `work`, and stops when that is cancelled.
    NativeTable(Wheel wheel, double table_max, const BackgroundWork& work)
        : wheel_(std::move(wheel)), table_max_(table_max), work_(work) {
        for (int i = 0; i < HISTORY; ++i) push(wheel_.next());
    }

    bool is_light() const { return false; }
    void mute() const {}
    void speak_message() const {}

    // Asked in an open window, the wheel spins and the window closes.
    bool bet_time_closed() {
        if (open_) {
            if (!wheel_.has_next()) throw SpinsRanOut{};
            spin();
            open_ = false;
        }
        return true;
    }
    // Asked in a closed window, the next one opens.
    bool can_bet() {
        if (open_ && !wheel_.has_next()) throw SpinsRanOut{};
        open_ = true;
        return true;
    }

    Result result(long position) const {
        return history_[(newest_ + HISTORY - static_cast<int>(position - 1)) % HISTORY];
    }

    bool within_table_max(double stake) const { return analysis::within_table_max(stake, table_max_); }

    template <class Clock>
    void place_stake(Side, double, double, double, Clock&) const {}

private:
    void spin() {
        push(wheel_.next());
        if (++spins_ % SPINS_PER_LOOK == 0) work_.stop_if_cancelled();
    }
    void push(int n) {
        newest_ = (newest_ + 1) % HISTORY;
        history_[newest_] = n;
    }

    Wheel wheel_;
    double table_max_;
    std::array<Result, HISTORY> history_{};
    int newest_ = HISTORY - 1;
    bool open_ = false;
    const BackgroundWork& work_;
    std::uint32_t spins_ = 0;
};

// No clock: a simulated session takes no time.
struct NativeClock {
    using Time = int;
    Time now() const { return 0; }
    void sleep(long) const {}
    void sleep(double) const {}
};

// Keeps what a study of sessions needs: the outcome label, the largest fall
// from a peak over the graph's points (the balance before each stake and the
// final balance), the total staked and, when asked, each stake placed and the
// balance after each staked spin.
class NativeRecord {
public:
    NativeRecord() = default;
    NativeRecord(std::vector<double>* stakes, std::vector<double>* balances) : stakes_(stakes), balances_(balances) {}

    void open_window(double) const {}
    void show(double stake) {
        staked_ += stake;
        if (stakes_) stakes_->push_back(stake);
    }
    void show_end() const {}

    // `spins` results read so far: the point is the balance after the last of them.
    void add_point(long long spins, double balance) {
        if (balances_ && spins > static_cast<long long>(balances_->size())) balances_->push_back(balance);
        if (!started_ || balance > peak_) peak_ = balance;
        started_ = true;
        max_drawdown_ = std::max(max_drawdown_, peak_ - balance);
    }

    template <class Clock>
    void close(const char* outcome, int, const Limits<double>&, double, Clock&) {
        outcome_ = outcome;
    }

    const char* outcome() const { return outcome_; }
    double max_drawdown() const { return max_drawdown_; }
    double staked() const { return staked_; }

private:
    double staked_ = 0;
    bool started_ = false;
    double peak_ = 0;
    double max_drawdown_ = 0;
    const char* outcome_ = "";
    std::vector<double>* stakes_ = nullptr;
    std::vector<double>* balances_ = nullptr;
};

}  // namespace varnel::analysis
