// What a live session leaves behind: the graph data and the live statistics
// window while it runs, then the stored graph and record and the mailed report.
#pragma once
#include <Python.h>

#include <optional>

#include "pyglue/ref.hpp"
#include "strategy/host/clock.hpp"
#include "strategy/host/live_graph.hpp"
#include "strategy/live/limits.hpp"

namespace varnel::host {

class Record {
public:
    // The arguments of the session the record and report carry.
    struct Args {
        pyglue::Ref casino;
        pyglue::Ref table;
        pyglue::Ref currency;
        pyglue::Ref base_unit;
        pyglue::Ref to_addr;
        pyglue::Ref live_stats;  // judged by its truth value each time the window would be used
    };

    Record(PyObject* module, Args args);

    // The live statistics window with its first point, when liveStats is true.
    void open_window(const pyglue::Ref& initial_balance);
    // Appends x to the graph's x values and the balance to its y values.
    void add_point(long long x, const pyglue::Ref& balance);
    // The graph so far with the stake about to be placed, when liveStats is true.
    void show(const pyglue::Ref& stake) const;
    // The final graph, with no stake.
    void show_end() const;
    // Duration, date, stored graph and record, mailed report, the window's own run.
    void close(const char* outcome, const pyglue::Ref& start_time, const Limits<pyglue::Ref>& limits,
               const pyglue::Ref& balance, const Clock& clock);

private:
    // The window, when liveStats is true now; nullptr when it is false.
    const LiveGraph* window() const;

    PyObject* module_;
    Args args_;
    pyglue::Ref label_;
    pyglue::Ref spins_;     // list: graph x values
    pyglue::Ref balances_;  // list: graph y values, the balance before each stake
    std::optional<LiveGraph> live_graph_;
};

}  // namespace varnel::host
