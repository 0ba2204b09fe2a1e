// A setting played on the native table: many seeded sessions, or one session
// on recorded numbers. Both run on worker threads of a BackgroundWork while
// the calling thread, with the GIL released, looks at signals (call them
// holding the GIL): Ctrl-C stops them within a few tens of milliseconds.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/seed_range.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

// How one session ended.
struct SessionOutcome {
    const char* outcome;  // the host's label: "Won", "Lost", "Tied" or "Table Limit"
    Stop stop;
    double final_balance;
    long long spins;  // staked spins
    double max_drawdown;
    double staked;  // the sum of the stakes placed
};

// The session that random.Random(seed) plays, for a seed of this magnitude,
// as one piece of `work`: throws WorkCancelled once that is cancelled.
SessionOutcome play_seeded_session(const Setting& setting, std::uint64_t seed_magnitude, const BackgroundWork& work);

// The first `count` sessions of `seeds`, in order, on up to `threads` threads
// of `work`: sessions are independent, so the outcomes do not depend on the
// threads. When the work was stopped the outcomes are incomplete.
std::vector<SessionOutcome> play_sessions(const Setting& setting, const SeedRange& seeds, std::uint64_t count,
                                          unsigned threads, BackgroundWork& work);

// A session on a table that shows `numbers` in order: the first HISTORY as its
// history, the next while the session reads the table, then one per stake.
struct Replay {
    const char* outcome;       // the host's label, or nullptr when the numbers ran out first
    std::optional<Stop> stop;  // nothing when the numbers ran out first
    double final_balance;
    long long spins;
    double max_drawdown;
    double next_stake;             // the stake the session would size next
    std::vector<double> stakes;    // each stake placed, in order
    std::vector<double> balances;  // the balance after each staked spin, in order
};
Replay replay_session(const Setting& setting, const std::vector<int>& numbers, BackgroundWork& work);

}  // namespace varnel::analysis
