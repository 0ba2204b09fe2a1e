// The general chain of a setting: the session as an absorbing Markov chain
// whose state is (balance, progression step, cycle multiplier, peak balance),
// for any progression, with every state met kept in memory. Each
// even-chance side wins 18 times in 37 on a single-zero wheel, zero loses, so
// the side chosen does not change the odds. The transitions are the session's
// own staking and stop rules, applied to each state.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/session_law.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

// Both run on the caller's thread as a piece of `work` and touch no Python
// object: they throw WorkCancelled once the work is cancelled.

// The figures of the chain from its start (no distribution of the net result:
// that comes from the solver by excursions), or nothing when the chain has
// more than `max_states` states. The net result is carried through the solve,
// never worked out as a final balance minus the start.
std::optional<SessionLaw> solve_by_chain(const Setting& setting, std::size_t max_states, const BackgroundWork& work);

// The chance that a session places more than n stakes, for each n of
// SPINS_LADDER, spin by spin on the chain: nothing when the chain has more than
// `max_states` states or the spins would take more than `most_work` state-spins.
std::optional<SpinsLadder> spins_survival(const Setting& setting, std::size_t max_states, double most_work,
                                          const BackgroundWork& work);

}  // namespace varnel::analysis
