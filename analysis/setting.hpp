// One setting of the strategy as a player studies it: the session's mode,
// progression and amounts, and the table's even-chance maximum.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "strategy/live/money.hpp"
#include "strategy/live/limits.hpp"
#include "strategy/live/stake_progression.hpp"
#include "strategy/wheel.hpp"

namespace varnel::analysis {

struct Setting {
    Mode mode = Mode::ftw_color;
    std::vector<double> progression;  // unit multiples, as the settings intake gives them (floats)
    double base_unit = 1;
    double balance = 100;
    double goal = 20;
    double loss_limit = 50;
    double table_max = 1000;
};

// How one session ended.
struct SessionOutcome {
    std::uint64_t seed;
    const char* outcome;  // the host's label: "Won", "Lost", "Tied" or "Table Limit"
    Stop stop;
    double final_balance;
    long long spins;  // staked spins
    double max_drawdown;
    double staked;  // the sum of the stakes placed
};

// Sessions seed, seed + 1, ... on the native table, one outcome each.
// Throws pyglue::PyErrOccurred when a signal handler raised.
void play_sessions(const Setting& setting, std::uint64_t seed, std::uint64_t count,
                   std::vector<SessionOutcome>& out);

// A session on a table that shows `numbers` in order: the first HISTORY as its
// history, the next while the session reads the table, then one per stake.
struct Replay {
    const char* outcome;      // the host's label, or nullptr when the numbers ran out first
    std::optional<Stop> stop;  // nothing when the numbers ran out first
    double final_balance;
    long long spins;
    double max_drawdown;
    double next_stake;            // the stake the session would size next
    std::vector<double> stakes;  // each stake placed, in order
};
Replay replay_session(const Setting& setting, const std::vector<int>& numbers);

// The rounded limits and the progression at its start, as a session makes them.
Limits<double> limits_of(const Setting& setting);
StakeProgression<NativeMoney> progression_of(const Setting& setting);

const char* stop_name(Stop stop);

}  // namespace varnel::analysis
