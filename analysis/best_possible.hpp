// The best any way of staking even chances can do from the same start, floor,
// goal and table maximum: the reference a strategy is measured against.
#pragma once
#include <cstdint>
#include <optional>

namespace varnel::analysis {

struct BestPossible {
    double p_goal = 0;
    double expected_net = 0;  // currency
    double expected_spins = 0;
    bool table_max_binds = false;  // the maximum cuts some bold stake short
};

// Bold play in whole cents: stake what the goal still needs, or all that may
// still be lost, whichever is smaller (and never above the table maximum).
// Without a binding maximum no way of staking on a game that favours the
// house reaches the goal more often; with one, it is bold play within the
// maximum. Nothing when that chain cannot be solved exactly.
// Throws pyglue::PyErrOccurred when a signal handler raised.
std::optional<BestPossible> best_possible(double goal, double loss_limit, double table_max);

}  // namespace varnel::analysis
