// What one excursion below a peak leads to, for one visit of the peak: the
// exits above it, the stops below it, and its means. It depends on the peak
// only through the room down to the loss floor.
#pragma once
#include <array>
#include <cstddef>
#include <vector>

namespace varnel::analysis {

struct Excursion {
    std::vector<double> exits;                   // by e: a win ending e units above the peak
    std::array<std::vector<double>, 4> stopped;  // by stop, then by the deficit where it held
    double spins = 0;
    double staked_cents = 0;
    std::size_t states = 0;
    double unfollowed = 0;  // the mass of multipliers too rare to follow
    bool cut_short = false;  // stopped at its cap on the states: the figures are incomplete
};

}  // namespace varnel::analysis
