/*
 * Pushes probability upward through the peaks, one excursion at a time, and gathers the session's
 * law on the way. The inflow of a peak, its expected arrivals from lower peaks, is complete when
 * its turn comes, since rises only lead higher. Each add scales one excursion by the visits to its
 * peak, then passes mass on to higher peaks or books it as a stop at its net.
 */
#include "analysis/peak_combiner.hpp"

#include <algorithm>

namespace varnel::analysis {

PeakCombiner::PeakCombiner(const Limits<SessionCents>& limits, std::int64_t unit, std::int64_t peaks,
                           std::int64_t room0)
    : limits_(limits), start_(limits.initial_balance.cents), unit_(unit), peaks_(peaks),
      lowest_(-std::max<std::int64_t>(room0, 0)) {
    // ... up to the highest exit above the goal.
    const std::int64_t highest = 2 * peaks + std::max<std::int64_t>(room0, 0) + 1;
    // With room0 = 3 and 5 peaks the nets run from -3 to 14, so 18 entries.
    net_mass_.assign(static_cast<std::size_t>(highest - lowest_ + 1), 0.0);
    inflow_.assign(static_cast<std::size_t>(peaks), 0.0);
    if (peaks > 0) inflow_[0] = 1.0;
}

void PeakCombiner::add(const Excursion& x) {
    const std::int64_t j = combined_++;
    // exits[0] is the chance to come back to the same peak, so visits form a geometric series: at
    // 0.5, one arrival makes 2 visits. It must stay below 1.
    const double visits = inflow_[static_cast<std::size_t>(j)] / (1.0 - x.exits[0]);
    const std::int64_t peak = start_ + j * unit_;
    for (std::size_t e = 1; e < x.exits.size(); ++e) {
        if (x.exits[e] == 0.0) continue;
        const double m = visits * x.exits[e];
        const std::int64_t to = j + static_cast<std::int64_t>(e);
        const auto after = limits_.stop_after_result(SessionCents::of(peak + static_cast<std::int64_t>(e) * unit_));
        if (!after) {
            inflow_[static_cast<std::size_t>(to)] += m;
        } else {
            law_.p_stop[static_cast<int>(*after)] += m;
            net_mass_[static_cast<std::size_t>(to - lowest_)] += m;
        }
    }
    for (int kind = 0; kind < 4; ++kind) {
        const std::vector<double>& at = x.stopped[kind];
        for (std::size_t d = 0; d < at.size(); ++d) {
            if (at[d] == 0.0) continue;
            law_.p_stop[kind] += visits * at[d];
            // Stopped d units below peak j: j = 2 and d = 4 give net -2, which is index 1 when
            // lowest_ is -3.
            net_mass_[static_cast<std::size_t>(j - static_cast<std::int64_t>(d) - lowest_)] += visits * at[d];
        }
    }
    law_.unfollowed += visits * x.unfollowed;
    spins_ += visits * x.spins;
    staked_cents_ += visits * x.staked_cents;
    law_.states += x.states;
}

SessionLaw PeakCombiner::law() const {
    SessionLaw law = law_;
    double net_units = 0;
    for (std::size_t i = 0; i < net_mass_.size(); ++i) {
        if (net_mass_[i] == 0.0) continue;
        const std::int64_t units = static_cast<std::int64_t>(i) + lowest_;
        law.net_law.emplace_back(units * unit_, net_mass_[i]);
        net_units += static_cast<double>(units) * net_mass_[i];
    }
    // Nets are in units and unit_ is in cents, hence the division by 100.
    law.expected_net = net_units * static_cast<double>(unit_) / 100.0;
    law.expected_spins = spins_;
    law.expected_staked = staked_cents_ / 100.0;
    return law;
}

}  // namespace varnel::analysis
