// One stake of the live loop put on its side as chips, in the order the
// host's placement answer prescribes.
#pragma once
#include <Python.h>

#include "strategy/live_state.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

// Reads the session constants and the current balance; changes no state.
void place_stake(const LiveState& state, Side side, PyObject* stake_ec);

}  // namespace varnel
