// The phases of a live session after its settings are taken in: start,
// light wait, window start, the reading of recent results and the betting
// loop up to its first stop condition.
#pragma once
#include <Python.h>

#include <vector>

#include "pyglue/ref.hpp"
#include "strategy/live_state.hpp"

namespace varnel {

// Wall-clock start, rounding of the money settings, a fresh progression.
LiveState start_session(const Session& session, LiveArgs args, std::vector<pyglue::Ref> progression);

// While the host reports the light: mute once, two announcements 7 s apart once.
void wait_for_light(LiveState& state);

// The live statistics window with its first point, when liveStats is true.
void open_window(LiveState& state);

// The table's recent results before the first stake.
void read_recent_results(LiveState& state);

// Passes until a stop condition holds.
void betting_loop(LiveState& state);

}  // namespace varnel
