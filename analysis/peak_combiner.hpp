// The law of a session from the excursions of its peaks, taken in rising
// order: a peak's visits are known once every lower peak is in, and each
// excursion can be let go as soon as it is added.
#pragma once
#include <cstdint>
#include <vector>

#include "analysis/cents_money.hpp"
#include "analysis/excursion.hpp"
#include "analysis/session_law.hpp"
#include "strategy/live/limits.hpp"

namespace varnel::analysis {

class PeakCombiner {
public:
    // Peaks start + j * unit for j below `peaks`; the lowest has `room0` units down to the floor.
    PeakCombiner(const Limits<SessionCents>& limits, std::int64_t unit, std::int64_t peaks, std::int64_t room0);

    std::int64_t next() const { return combined_; }  // the peak whose excursion comes next
    bool complete() const { return combined_ == peaks_; }
    void add(const Excursion& x);  // the excursion of peak next()
    SessionLaw law() const;        // once complete()

private:
    Limits<SessionCents> limits_;
    std::int64_t start_, unit_, peaks_;
    std::int64_t lowest_;  // nets in units, from the deepest stop below the start
    std::int64_t combined_ = 0;
    std::vector<double> net_mass_, inflow_;
    SessionLaw law_;
    double spins_ = 0, staked_cents_ = 0;
};

}  // namespace varnel::analysis
