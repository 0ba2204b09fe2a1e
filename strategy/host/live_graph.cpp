/*
 * Wraps a Python window object behind one owned reference. Opening it finds the class through the
 * module and calls it; the later operations forward their arguments by method name and drop
 * whatever Python returns.
 */
#include "strategy/host/live_graph.hpp"

#include "pyglue/calls.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/numbers.hpp"

namespace varnel::host {

// The call passes title, label, icon and balance in that order, and the wrapper takes over the
// resulting reference.
LiveGraph LiveGraph::open(PyObject* module, PyObject* label, PyObject* initial_balance) {
    pyglue::Ref graph_module = pyglue::global(module, "Live_Graph");
    pyglue::Ref window_class = pyglue::getattr(graph_module.get(), "LiveGraph");
    pyglue::Ref title = pyglue::new_str("Live Stats");
    pyglue::Ref icon = pyglue::new_str("assets/Drovane_logo.ico");
    return LiveGraph(pyglue::call(window_class.get(), title.get(), label, icon.get(), initial_balance));
}

// The arguments are borrowed, so the caller must hold them until the call returns.
void LiveGraph::update_graph(PyObject* label, PyObject* xs, PyObject* ys, PyObject* stake) const {
    pyglue::call_method(window_.get(), "update_graph", label, xs, ys, stake);
}

void LiveGraph::keep_alive() const { pyglue::call_method(window_.get(), "keep_alive"); }

void LiveGraph::run() const { pyglue::call_method(window_.get(), "run"); }

}  // namespace varnel::host
