// A single-zero table played natively, behind the same interfaces as the
// host's live table: the betting window opens at every spin, results come
// from the interpreter's generator algorithm seeded as random.Random(seed),
// chips need no placing, nothing pauses and nothing is recorded but the
// session's largest drawdown.
//
// Draws follow the demo's simulated table draw for draw: 13 results of
// history, one spin while the session reads the table, then one per stake.
#pragma once
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "pyglue/error.hpp"
#include "strategy/live/stake_progression.hpp"
#include "strategy/offline/cents.hpp"
#include "strategy/offline/twister.hpp"
#include "strategy/wheel.hpp"

namespace varnel::analysis {

// random.Random(seed) for an int seed: init_by_array over the 32-bit words of |seed|.
void seed_twister(offline::Twister& twister, std::uint64_t seed_magnitude);

// round(stake, 2) against the table's even-chance maximum.
inline bool within_table_max(double stake, double table_max) { return offline::round_cents(stake) <= table_max; }

class NativeTable {
public:
    using Result = ResultNumber;
    static constexpr int HISTORY = 13;
    // Spins between two looks at pending signals: a few hundred microseconds.
    static constexpr std::uint32_t SIGNAL_CHECK_SPINS = 1u << 16;

    NativeTable(std::uint64_t seed_magnitude, double table_max) : table_max_(table_max) {
        seed_twister(twister_, seed_magnitude);
        for (int i = 0; i < HISTORY; ++i) push(twister_.spin());
    }

    bool is_light() const { return false; }
    void mute() const {}
    void speak_message() const {}

    // Asked in an open window, the wheel spins and the window closes.
    bool bet_time_closed() {
        if (open_) {
            spin();
            open_ = false;
        }
        return true;
    }
    // Asked in a closed window, the next one opens.
    bool can_bet() {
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
        push(twister_.spin());
        if (++since_check_ == SIGNAL_CHECK_SPINS) {
            since_check_ = 0;
            if (PyErr_CheckSignals() < 0) throw pyglue::PyErrOccurred{};
        }
    }
    void push(int n) {
        newest_ = (newest_ + 1) % HISTORY;
        history_[newest_] = n;
    }

    offline::Twister twister_;
    double table_max_;
    std::array<Result, HISTORY> history_{};
    int newest_ = HISTORY - 1;
    bool open_ = false;
    std::uint32_t since_check_ = 0;
};

// No clock: a simulated session takes no time.
struct NativeClock {
    using Time = int;
    Time now() const { return 0; }
    void sleep(long) const {}
    void sleep(double) const {}
};

// Keeps what a study of many sessions needs: the outcome label and the
// largest fall from a peak over the graph's points (the balance before each
// stake and the final balance).
class NativeRecord {
public:
    void open_window(double) const {}
    void show(double) const {}
    void show_end() const {}

    void add_point(long long, double balance) {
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

private:
    bool started_ = false;
    double peak_ = 0;
    double max_drawdown_ = 0;
    const char* outcome_ = "";
};

}  // namespace varnel::analysis
