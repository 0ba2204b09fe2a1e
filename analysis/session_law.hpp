// What the exact engine knows of a session once it has solved it: the chance
// of each stop, the means, and the whole distribution of the net result.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "strategy/live/limits.hpp"

namespace varnel::analysis {

// The session lengths n at which an exact answer gives the chance of lasting
// more than n spins: the same ladder in every answer, so answers compare.
inline constexpr std::array<long long, 10> SPINS_LADDER{10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
// (n, the chance that a session places more than n stakes), n ascending.
using SpinsLadder = std::vector<std::pair<long long, double>>;
// A chance below this is given as 0: it would change no figure anyone reads,
// and following it further would take the longest sessions spin by spin.
inline constexpr double NEGLIGIBLE_CHANCE = 1e-12;

struct SessionLaw {
    std::array<double, 4> p_stop{};  // indexed by Stop
    double expected_net = 0;         // currency, carried as the net itself, never as balance - start
    double expected_spins = 0;
    double expected_staked = 0;  // currency: the sum of every stake placed
    // (net in cents, probability), net ascending; the probabilities sum to 1.
    std::vector<std::pair<std::int64_t, double>> net_law;
    std::size_t states = 0;  // states whose figures were solved
    // The chance the solve left unfollowed, at multipliers reached too rarely to
    // change a figure: the stop shares sum to 1 less this.
    double unfollowed = 0;

    double p(Stop stop) const { return p_stop[static_cast<int>(stop)]; }
};

}  // namespace varnel::analysis
