// The figures of a setting from many seeded sessions: the sessions seeded 1,
// 2, ..., n played on both cores under one BackgroundWork, so progress, Ctrl-C
// and a time budget cover the whole sample, and summed so that the figures do
// not depend on the threads.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "analysis/background_work.hpp"
#include "analysis/intervals.hpp"
#include "analysis/session_law.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

struct Sample {
    std::uint64_t sessions = 0;
    SessionLaw law;  // the shares of each stop, the means, the net results seen (states: 0)
    // 95 % half-widths: of each stop's share (indexed by Stop), of the means.
    std::array<double, 4> share_halfwidth{};
    std::array<Interval, 4> share_wilson{};
    double net_halfwidth = 0;
    double spins_halfwidth = 0;
    double staked_halfwidth = 0;
};

// Nothing when the work timed out before the last session; throws
// pyglue::PyErrOccurred when Ctrl-C or the progress callback stopped it.
std::optional<Sample> sample(const Setting& setting, std::uint64_t sessions, BackgroundWork& work);

}  // namespace varnel::analysis
