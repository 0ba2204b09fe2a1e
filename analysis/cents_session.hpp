// The native session loop over whole cents, for seeded sessions: the rules of
// strategy/live (the staking rule, the stop rules, the table's draws, what the
// record keeps) played as plain integer steps, with no branch on a spin's
// result. A session holds its balance as the float nearest its cents (as
// round(x, 2) gives it) and compares float sums: each stop it asks of those
// floats through its Limits holds, as the balance grows, from one number of
// cents on, so each is worked out once, from the session's own Limits, as
// that number of cents. Held to the rules loop, session for session.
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
    // The stake at one place of the progression: place = (multiplier - 1) *
    // steps + step, so a loss moves one place on and a win one back (but
    // from a first step).
    struct Stake {
        double value;  // as the session sizes it
        std::int64_t cents;
        // The least balance, in cents, the stake leaves at the floor or above,
        // when `counted`; a stake too large to count in cents is compared in floats.
        std::int64_t least_balance;
        bool counted;
        bool fits_table;
        bool first_step;
    };
    explicit CentsSessionLoop(const Setting& setting);
    Stake size_stake(std::uint64_t place) const;

    Setting setting_;
    Limits<double> limits_;
    std::int64_t start_cents_ = 0;
    std::int64_t floor_cents_ = 0;  // the least balance not below the floor
    std::int64_t goal_cents_ = 0;   // the least balance at the goal
    std::uint64_t first_side_ = 0;  // the side's numbers before any result, and after one it holds
    std::uint64_t other_side_ = 0;  // ... and after a result it does not hold
    // The stakes of the first places.
    std::vector<Stake> tabled_;
};

}  // namespace varnel::analysis
