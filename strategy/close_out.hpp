// The end of a live session: the last graph point, the outcome label, the
// record and graph data stored through the host, the mailed report and the
// window handed over to its own run.
#pragma once
#include <Python.h>

#include "strategy/live_state.hpp"

namespace varnel {

void close_out(LiveState& state);

}  // namespace varnel
