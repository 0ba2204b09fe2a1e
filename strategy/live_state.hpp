// What one live session keeps between its phases: the call's own arguments,
// the timing and graph data, the stake progression and the results read.
// Shared by the loop, the stake placement and the close-out.
#pragma once
#include <Python.h>

#include <optional>
#include <vector>

#include "pyglue/ref.hpp"
#include "strategy/host/live_graph.hpp"
#include "strategy/session.hpp"
#include "strategy/stake_progression.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

// The arguments of Varnel_Strategy that belong to the call alone (casino and
// table live in the Session). Owned, so nothing the host does to its own
// argument containers during the session can pull them away.
struct LiveArgs {
    pyglue::Ref currency;
    pyglue::Ref base_unit;
    pyglue::Ref initial_balance;  // rounded to 2 decimals at session start
    pyglue::Ref goal;             // rounded to 2 decimals at session start
    pyglue::Ref max_loss;         // rounded to 2 decimals at session start
    pyglue::Ref to_addr;
    pyglue::Ref version;
    pyglue::Ref live_stats;  // judged by its truth value each time the window would be used
};

struct LiveState {
    const Session& session;
    LiveArgs args;
    pyglue::Ref start_time;
    pyglue::Ref label;
    StakeProgression progression;
    long long spin = 1;      // 1 + the results read inside the loop
    pyglue::Ref spins;       // list: graph x values
    pyglue::Ref balances;    // list: graph y values, the balance before each stake
    std::optional<host::LiveGraph> live_graph;
    std::vector<ResultNumber> recent;  // normalised results, oldest first

    PyObject* module() const { return session.module(); }
    PyObject* casino() const { return session.casino(); }
    PyObject* table() const { return session.table(); }
    PyObject* balance() const { return progression.balance(); }

    // The window, when liveStats is true now; nullptr when it is false.
    const host::LiveGraph* window() const;

    // Appends spin - 1 to spins and the current balance to balances.
    void add_graph_point();

    // The limits, on rounded values: goal reached at balance >= initial + goal;
    // a loss counts only strictly below initial - max_loss.
    bool goal_reached() const;
    bool below_floor() const;
    // Whether balance - stake_ec would end strictly below the loss floor.
    bool stake_crosses_floor(PyObject* stake_ec) const;
};

}  // namespace varnel
