// The best any way of staking even chances can do from the same start, floor,
// goal and table maximum: the reference a strategy is measured against.
#pragma once
#include <cstdint>
#include <optional>

#include "analysis/background_work.hpp"

namespace varnel::analysis {

struct BestPossible {
    double p_goal = 0;
    double expected_net = 0;  // currency
    double expected_spins = 0;
    bool table_max_binds = false;  // the maximum cuts some bold stake short
    bool optimal = true;           // no way of staking in whole cents reaches the goal more often
};

// Bold play in whole cents: stake what the goal still needs, or all that may
// still be lost, whichever is smaller (and never above the table maximum).
// Without a binding maximum no way of staking on a game that favours the
// house reaches the goal more often. With one, it is bold play within the
// maximum: where the maximum is small next to the room between floor and goal
// (near-flat play) every balance is solved in one banded pass and no other
// stake is seen to do better (`optimal` says whether); otherwise bold play's
// own balances are solved and the figures are a lower bound. Nothing when
// that chain cannot be solved exactly. Amounts are checked by the caller
// (goal and loss limit at least a cent). Runs on the caller's thread as a
// piece of `work`: throws WorkCancelled once that is cancelled.
std::optional<BestPossible> best_possible(double goal, double loss_limit, double table_max, const BackgroundWork& work);

}  // namespace varnel::analysis
