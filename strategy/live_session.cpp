// Varnel_Strategy: one live session at one table, from its settings to its
// close-out. Nothing is caught here: any error ends the session at once and
// reaches the host unchanged, with nothing saved or mailed.
#include "pyglue/args.hpp"
#include "strategy/close_out.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/live_loop.hpp"
#include "strategy/settings.hpp"

namespace varnel {

PyObject* Varnel_Strategy(PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        using pyglue::Ref;
        const auto a = pyglue::bind_args<11>("Varnel_Strategy",
                                             {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                                              "max_loss", "number", "to_addr", "version", "liveStats"},
                                             args, kwargs);
        Session session(module, a[0], a[1]);
        SessionSettings settings = take_session_settings(module, a[7]);
        session.set_mode(settings.mode.get());

        LiveArgs live{
            .currency = Ref::borrow(a[2]),
            .base_unit = Ref::borrow(a[3]),
            .initial_balance = Ref::borrow(a[4]),
            .goal = Ref::borrow(a[5]),
            .max_loss = Ref::borrow(a[6]),
            .to_addr = Ref::borrow(a[8]),
            .version = Ref::borrow(a[9]),
            .live_stats = Ref::borrow(a[10]),
        };
        LiveState state = start_session(session, std::move(live), std::move(settings.progression));
        wait_for_light(state);
        open_window(state);
        read_recent_results(state);
        betting_loop(state);
        close_out(state);
        return Ref::borrow(Py_None);
    });
}

}  // namespace varnel
