// A setting played on the native table: many seeded sessions, or one session
// on recorded numbers. Both run on worker threads of a BackgroundWork while
// the calling thread, with the GIL released, looks at signals (call them
// holding the GIL): Ctrl-C stops them within a few tens of milliseconds.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/seed_range.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

class CentsSessionLoop;

// How one session ended.
struct SessionOutcome {
    const char* outcome;  // the host's label: "Won", "Lost", "Tied" or "Table Limit"
    Stop stop;
    double final_balance;
    long long spins;  // staked spins
    double max_drawdown;
    double staked;  // the sum of the stakes placed
};

// The sessions random.Random(seed) plays, for seeds of any magnitude: on the
// loop over whole cents (analysis/cents_session.hpp) when the setting's
// amounts allow it, otherwise on the rules loop. Plan once, play many.
class SeededSessions {
public:
    explicit SeededSessions(const Setting& setting);
    ~SeededSessions();
    SeededSessions(SeededSessions&&) noexcept;

    // One session, as one piece of `work`: throws WorkCancelled once that is cancelled.
    SessionOutcome play(std::uint64_t seed_magnitude, const BackgroundWork& work) const;
    // The sessions of magnitudes[i] into out[i], for i < count: their seeds
    // are made several at once, so a run of sessions costs less this way.
    void play(const std::uint64_t* magnitudes, std::size_t count, SessionOutcome* out,
              const BackgroundWork& work) const;

private:
    Setting setting_;
    std::unique_ptr<const CentsSessionLoop> cents_;  // none: the rules loop plays
};

// One session on SeededSessions (plan a SeededSessions for many).
SessionOutcome play_seeded_session(const Setting& setting, std::uint64_t seed_magnitude, const BackgroundWork& work);

// The same session on the rules loop: strategy/live's session against the
// native table, with its every float. The loop over cents is held to it.
SessionOutcome play_seeded_session_by_rules(const Setting& setting, std::uint64_t seed_magnitude,
                                            const BackgroundWork& work);

// The outcome labels, in the order of their codes.
inline constexpr const char* OUTCOME_LABELS[] = {"Won", "Lost", "Tied", "Table Limit"};
std::uint8_t outcome_code(const char* label);

// Where play_sessions writes, one array per field, each of `count` items:
// session i at index i.
struct SessionColumns {
    std::uint8_t* outcome;  // its code in OUTCOME_LABELS
    std::uint8_t* stop;     // the Stop's value
    double* final_balance;
    std::int64_t* spins;
    double* max_drawdown;
    double* staked;
};

// The first `count` sessions of `seeds`, in order, on up to `threads` threads
// of `work`: sessions are independent, so the columns do not depend on the
// threads. When the work was stopped the columns are incomplete.
void play_sessions(const Setting& setting, const SeedRange& seeds, std::uint64_t count, unsigned threads,
                   BackgroundWork& work, const SessionColumns& out);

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
