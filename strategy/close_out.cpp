/*
 * Ends a live session from the figures held in LiveState, in a fixed order: graph, outcome,
 * timing, saving through the host, mail, then the window's own run. An exception from one step
 * leaves the later ones undone.
 */
#include "strategy/close_out.hpp"

#include "pyglue/numbers.hpp"
#include "strategy/clock.hpp"
#include "strategy/host/drovane.hpp"

#ifndef VARNEL_SENDER_ADDRESS
#error "VARNEL_SENDER_ADDRESS (the report's sender mailbox) is set by the build"
#endif

namespace varnel {

using pyglue::Ref;

namespace {

// The order of the tests decides overlaps: a state that meets the goal is "Won" before the floor
// is looked at. With neither reached, a starting balance of 100 and a final 100.0 compare equal in
// Python and give "Tied", while 130 falls through to "Table Limit".
const char* outcome_of(const LiveState& state) {
    if (state.goal_reached()) return "Won";
    if (state.below_floor()) return "Lost";
    if (pyglue::eq(state.balance(), state.args.initial_balance.get())) return "Tied";
    return "Table Limit";
}

}  // namespace

void close_out(LiveState& state) {
    PyObject* module = state.module();
    const LiveArgs& args = state.args;

    // Comes first because the window update and both saves below read the graph lists.
    state.add_graph_point();
    if (const host::LiveGraph* window = state.window()) {
        Ref no_stake = pyglue::new_int(0);
        window->update_graph(state.label.get(), state.spins.get(), state.balances.get(), no_stake.get());
        window->keep_alive();
    }

    Ref outcome = pyglue::new_str(outcome_of(state));

    // Read before the host saves and mails, so the time they take is not counted in the session.
    Ref end_time = clock::wall_clock(module);
    Ref elapsed = pyglue::sub(end_time.get(), state.start_time.get());
    // The conversion to int drops the fraction: 61.9 seconds become 61.
    Ref whole_seconds = pyglue::check(PyNumber_Long(elapsed.get()));
    Ref total_time = host::drovane(module, "format_time", whole_seconds.get());

    Ref formatted_date = clock::today(module, "%d/%m/%Y");

    // The same operation is called twice, x values first and balances second.
    host::drovane(module, "save_balance", state.spins.get());
    host::drovane(module, "save_balance", state.balances.get());

    Ref record = pyglue::check(Py_BuildValue(
        "[OOOOOOOOO]", formatted_date.get(), state.casino(), state.label.get(), args.base_unit.get(),
        args.initial_balance.get(), args.goal.get(), state.balance(), outcome.get(), total_time.get()));
    host::drovane(module, "save_data", record.get());

    Ref sender = Ref::steal(Py_BuildValue("{s:s}", "from_addr", VARNEL_SENDER_ADDRESS));
    if (!sender) throw pyglue::PyErrOccurred{};
    host::drovane_with_keywords(module, "send_email", sender.get(), state.casino(), state.table(),
                                args.to_addr.get(), outcome.get(), args.currency.get(), args.base_unit.get(),
                                args.initial_balance.get(), state.balance(), args.goal.get(), total_time.get(),
                                state.label.get());

    // Run comes last, after the record is saved and the report sent.
    if (const host::LiveGraph* window = state.window()) window->run();
}

}  // namespace varnel
