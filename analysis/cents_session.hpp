// The native session loop over whole cents, for seeded sessions: the rules of
// strategy/live (the staking rule, the stop rules, the table's draws, what the
// record keeps) played as plain integer steps, with no branch on a spin's
// result. The balance is held in cents and, beside it, as the float the
// session would hold (the double nearest each number of cents, as round(x, 2)
// gives it); every stop is asked of those floats through the session's own
// Limits, so each comparison is the session's own. Held to the rules loop,
// session for session, in core_tests.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/seeded_draws.hpp"
#include "analysis/sessions.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

class CentsSessionLoop {
public:
    // The loop for `setting`, or nothing when its amounts are too large for
    // sums of cents to round as the session's floats do.
    static std::optional<CentsSessionLoop> plan(const Setting& setting);

    // The session played on these draws (from a seed's start); throws
    // WorkCancelled once `work` is cancelled.
    SessionOutcome play(SeededDraws& draws, const BackgroundWork& work) const;

private:
    struct Stake {
        double value;  // as the session sizes it
        std::int64_t cents;
        bool fits_table;
    };
    explicit CentsSessionLoop(const Setting& setting);
    Stake stake_at(std::size_t step, long long cycle) const;  // tabled, or sized
    Stake size_stake(std::size_t step, long long cycle) const;

    Setting setting_;
    Limits<double> limits_;
    std::int64_t start_cents_ = 0;
    std::uint64_t first_side_ = 0;  // the side's numbers before any result, and after one it holds
    std::uint64_t other_side_ = 0;  // ... and after a result it does not hold
    // The stakes of the first multipliers, by (multiplier - 1) * steps + step.
    std::vector<Stake> tabled_;
    long long tabled_cycles_ = 0;
};

}  // namespace varnel::analysis
