// The figures of a setting from many seeded sessions: the sessions seeded s,
// s + 1, ... played on both cores under one BackgroundWork, so progress,
// Ctrl-C and a time budget cover the whole sample. The sessions are summed in
// chunks of a fixed layout (1, 2, 3, ... sessions, growing to 4096) and in
// the chunks' order, so the figures of a given count of sessions depend
// neither on the threads nor on the time they took.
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
    std::uint64_t first_seed = 1;
    std::uint64_t sessions = 0;
    SessionLaw law;  // the shares of each stop, the means, the net results seen (states: 0)
    SpinsLadder spins_over;  // the share of the sessions longer than each n of SPINS_LADDER
    // 95 % half-widths, never zero: of each stop's share (covering Wilson's
    // interval, indexed by Stop), of the means.
    std::array<double, 4> share_halfwidth{};
    std::array<Interval, 4> share_wilson{};
    double net_halfwidth = 0;
    double spins_halfwidth = 0;
    double staked_halfwidth = 0;
};

// `sessions` sessions seeded 1, 2, ...: nothing when the work timed out
// before the last; throws pyglue::PyErrOccurred when Ctrl-C or the progress
// callback stopped it.
std::optional<Sample> sample(const Setting& setting, std::uint64_t sessions, BackgroundWork& work);

// As many sessions, seeded first_seed, first_seed + 1, ..., as end within
// `seconds` from now (the work's own budget, if sooner, ends it too): the
// longest run of whole chunks from the first. Nothing when fewer than two
// sessions ended, which tell nothing of a spread.
std::optional<Sample> sample_for(const Setting& setting, double seconds, std::uint64_t first_seed,
                                 BackgroundWork& work);

}  // namespace varnel::analysis
