/*
 * Collects the graph data of a session, feeds the optional window, and at the end stores and mails
 * the outcome. Points are appended first and shown afterwards, since showing passes the lists as
 * they stand. Each use of the window goes through one check of the live-stats argument, while
 * closing saves and mails whether or not there is a window.
 */
#include "strategy/host/record.hpp"

#include "pyglue/numbers.hpp"
#include "strategy/host/drovane.hpp"

#ifndef VARNEL_SENDER_ADDRESS
#error "VARNEL_SENDER_ADDRESS (the report's sender mailbox) is set by the build"
#endif

namespace varnel::host {

using pyglue::Ref;

// Both lists start empty and the window stays unset until open_window makes it.
Record::Record(PyObject* module, Args args)
    : module_(module),
      args_(std::move(args)),
      label_(pyglue::new_str("Varnel")),
      spins_(pyglue::check(PyList_New(0))),
      balances_(pyglue::check(PyList_New(0))) {}

// The argument's truth is asked on each call, so the answer may change during a session. The
// returned pointer refers into live_graph_ and holds only while that window is in place.
const LiveGraph* Record::window() const {
    if (!pyglue::truthy(args_.live_stats)) return nullptr;
    // liveStats was false when the window would have been made and is true
    // now: there is no window to feed, as in a function whose local was never bound.
    if (!live_graph_)
        pyglue::raise(PyExc_UnboundLocalError,
                      "cannot access local variable 'live_graph' where it is not associated with a value");
    return &*live_graph_;
}

void Record::open_window(const Ref& initial_balance) {
    if (!pyglue::truthy(args_.live_stats)) return;
    live_graph_ = LiveGraph::open(module_, label_.get(), initial_balance.get());
    // The first point on lists of its own: the graph data stay empty.
    Ref xs = pyglue::check(Py_BuildValue("[i]", 0));
    // A starting balance of 100 shows as xs [0] and ys [100].
    Ref ys = pyglue::check(Py_BuildValue("[O]", initial_balance.get()));
    Ref no_stake = pyglue::new_int(0);
    live_graph_->update_graph(label_.get(), xs.get(), ys.get(), no_stake.get());
    live_graph_->keep_alive();
}

// One append to each list keeps them in step, so the entry at index i of one belongs to index i of
// the other. The balance object itself is stored, so an int or float keeps its type.
void Record::add_point(long long x, const Ref& balance) {
    Ref x_value = pyglue::new_int(x);
    pyglue::check_status(PyList_Append(spins_.get(), x_value.get()));
    pyglue::check_status(PyList_Append(balances_.get(), balance.get()));
}

void Record::show(const Ref& stake) const {
    // Asked once per showing, so the update and the keep-alive go to the same window.
    if (const LiveGraph* graph = window()) {
        graph->update_graph(label_.get(), spins_.get(), balances_.get(), stake.get());
        graph->keep_alive();
    }
}

void Record::show_end() const { show(pyglue::new_int(0)); }

// The steps depend on order: the duration must be formatted before the record and the report can
// carry it, and the window runs last. The limits supply the starting balance and goal, while the
// remaining session details come from args_.
void Record::close(const char* outcome_label, const Ref& start_time, const Limits<Ref>& limits,
                   const Ref& balance, const Clock& clock) {
    Ref outcome = pyglue::new_str(outcome_label);

    // Taken before any saving or mailing, so that work does not lengthen the reported duration.
    Ref end_time = clock.now();
    Ref elapsed = end_time - start_time;
    // Drops the fraction, so 125.8 seconds are formatted as 125.
    Ref whole_seconds = pyglue::check(PyNumber_Long(elapsed.get()));
    Ref total_time = drovane(module_, "format_time", whole_seconds.get());

    Ref formatted_date = clock.today("%d/%m/%Y");

    // Two calls to one operation: x values first, then balances.
    drovane(module_, "save_balance", spins_.get());
    drovane(module_, "save_balance", balances_.get());

    Ref record = pyglue::check(Py_BuildValue("[OOOOOOOOO]", formatted_date.get(), args_.casino.get(),
                                             label_.get(), args_.base_unit.get(), limits.initial_balance.get(),
                                             limits.goal.get(), balance.get(), outcome.get(), total_time.get()));
    drovane(module_, "save_data", record.get());

    Ref sender = pyglue::check(Py_BuildValue("{s:s}", "from_addr", VARNEL_SENDER_ADDRESS));
    // The positional order here differs from the record's: the final balance comes before the
    // goal.
    drovane_with_keywords(module_, "send_email", sender.get(), args_.casino.get(), args_.table.get(),
                          args_.to_addr.get(), outcome.get(), args_.currency.get(), args_.base_unit.get(),
                          limits.initial_balance.get(), balance.get(), limits.goal.get(), total_time.get(),
                          label_.get());

    if (const LiveGraph* graph = window()) graph->run();
}

}  // namespace varnel::host
