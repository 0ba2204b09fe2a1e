#include "pyglue/args.hpp"
#include "strategy/entry_points.hpp"

namespace varnel {

PyObject* Varnel_Strategy(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        pyglue::bind_args<11>("Varnel_Strategy",
                              {"casino", "table", "currency", "base_unit", "initial_balance", "goal",
                               "max_loss", "number", "to_addr", "version", "liveStats"},
                              args, kwargs);
        pyglue::raise(PyExc_NotImplementedError, "Varnel_Strategy");
    });
}

}  // namespace varnel
