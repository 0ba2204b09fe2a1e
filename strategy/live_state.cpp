#include "strategy/live_state.hpp"

#include "pyglue/numbers.hpp"

namespace varnel {

const host::LiveGraph* LiveState::window() const {
    if (!pyglue::truthy(args.live_stats.get())) return nullptr;
    // liveStats was false when the window would have been made and is true
    // now: there is no window to feed, as in a function whose local was never bound.
    if (!live_graph)
        pyglue::raise(PyExc_UnboundLocalError,
                      "cannot access local variable 'live_graph' where it is not associated with a value");
    return &*live_graph;
}

void LiveState::add_graph_point() {
    pyglue::Ref x = pyglue::new_int(spin - 1);
    pyglue::check_status(PyList_Append(spins.get(), x.get()));
    pyglue::check_status(PyList_Append(balances.get(), balance()));
}

bool LiveState::goal_reached() const {
    pyglue::Ref target = pyglue::add(args.initial_balance.get(), args.goal.get());
    return pyglue::ge(balance(), target.get());
}

bool LiveState::below_floor() const {
    pyglue::Ref floor = pyglue::sub(args.initial_balance.get(), args.max_loss.get());
    return pyglue::lt(balance(), floor.get());
}

bool LiveState::stake_crosses_floor(PyObject* stake_ec) const {
    pyglue::Ref after = pyglue::sub(balance(), stake_ec);
    pyglue::Ref floor = pyglue::sub(args.initial_balance.get(), args.max_loss.get());
    return pyglue::lt(after.get(), floor.get());
}

}  // namespace varnel
