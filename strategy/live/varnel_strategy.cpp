// Varnel_Strategy: one live session at one table, from its settings to its
// close-out, played against the host. Nothing is caught here: any error ends
// the session at once and reaches the host unchanged, with nothing saved or mailed.
#include "pyglue/args.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/host/clock.hpp"
#include "strategy/host/record.hpp"
#include "strategy/host/table.hpp"
#include "strategy/live/money.hpp"
#include "strategy/live/session.hpp"
#include "strategy/settings/settings.hpp"

namespace varnel {

PyObject* Varnel_Strategy(PyObject* module, PyObject* args, PyObject* kwargs) {
    // The lambda either returns an owned reference or throws, and its locals are destroyed in
    // reverse order of declaration on both paths.
    return pyglue::boundary([&]() -> pyglue::Ref {
        using pyglue::Ref;
        // The indexes used below follow the order of this name list: 7 is number, 9 is version, 10
        // is liveStats. A name inserted in the middle shifts every later index.
        const auto a = pyglue::bind_args<11>("Varnel_Strategy",
                                             {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                                              "max_loss", "number", "to_addr", "version", "liveStats"},
                                             args, kwargs);
        host::Table table(module, a[0], a[1], a[2], a[9]);
        SessionSettings settings = take_session_settings(module, a[7]);
        host::Clock clock(module);
        host::Record record(module, {
                                        .casino = Ref::borrow(a[0]),
                                        .table = Ref::borrow(a[1]),
                                        .currency = Ref::borrow(a[2]),
                                        .base_unit = Ref::borrow(a[3]),
                                        .to_addr = Ref::borrow(a[8]),
                                        .live_stats = Ref::borrow(a[10]),
                                    });
        using Session = LiveSession<PyMoney, host::Table, host::Clock, host::Record>;
        // The session holds references to table, clock and record, so they are declared before it
        // and outlive it. Its constructor already reads the clock and rounds the initial balance,
        // the loss limit and the goal, in that order. The base unit goes in unrounded; only the
        // stake computed from it is rounded.
        Session session(PyMoney{module}, table, clock, record,
                        {
                            .mode = mode_from_text(settings.mode.get()),
                            .base_unit = Ref::borrow(a[3]),
                            .progression = std::move(settings.progression),
                            .initial_balance = Ref::borrow(a[4]),
                            .goal = Ref::borrow(a[5]),
                            .max_loss = Ref::borrow(a[6]),
                        });
        // The returned stop reason is dropped: the host learns the outcome through the record,
        // which play() closes with a label worked out from the final balance.
        session.play();
        return Ref::borrow(Py_None);
    });
}

}  // namespace varnel
