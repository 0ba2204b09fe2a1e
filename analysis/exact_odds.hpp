// The exact odds of a setting: the session as an absorbing Markov chain whose
// state is (balance, progression step, cycle multiplier, peak balance). Each
// even-chance side wins 18 times in 37 on a single-zero wheel, zero loses, so
// the side chosen does not change the odds. The transitions are the session's
// own staking and stop rules, applied to each state.
#pragma once
#include <cstddef>
#include <optional>

#include "analysis/setting.hpp"

namespace varnel::analysis {

struct Odds {
    double p_goal = 0;        // the balance reached the goal
    double p_loss_limit = 0;  // the next stake would have passed the loss limit
    double p_table_max = 0;   // the next stake was above the table maximum
    double p_floor = 0;       // a result left the balance below the loss floor
    double expected_net = 0;  // final balance minus the start balance
    double expected_spins = 0;
    std::size_t states = 0;  // transient states of the chain
};

// Nothing when the chain has more than `max_states` states.
// Throws pyglue::PyErrOccurred when a signal handler raised.
std::optional<Odds> exact_odds(const Setting& setting, std::size_t max_states);

}  // namespace varnel::analysis
