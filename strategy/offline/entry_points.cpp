// Varnel_Simulator, Varnel_Percentage and Varnel_Optimal_Base_Unit as the host calls them.
#include "pyglue/args.hpp"
#include "pyglue/calls.hpp"
#include "pyglue/numbers.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/offline/estimator.hpp"

namespace varnel {

namespace {
// The order matters: a[0] to a[3] fill Money by position, so swapping two names here would
// silently swap two amounts.
constexpr std::array<const char*, 4> MONEY = {"base_unit", "initial_balance", "goal", "max_loss"};
}

// Plays a single run and turns its outcome into "yes", "no" or None.
PyObject* Varnel_Simulator(PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        const auto a = pyglue::bind_args("Varnel_Simulator", MONEY, args, kwargs);
        offline::Simulation simulation(module, {a[0], a[1], a[2], a[3]});
        const offline::Outcome outcome = simulation.play();
        simulation.finish();
        switch (outcome) {
            case offline::Outcome::yes:
                return pyglue::new_str("yes");
            case offline::Outcome::no:
                return pyglue::new_str("no");
            // A run with neither answer gives Python's None; success_percentage counts such a run
            // in the total but not as a success.
            case offline::Outcome::none:
                break;
        }
        return pyglue::Ref::borrow(Py_None);
    });
}

PyObject* Varnel_Percentage(PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        const auto a = pyglue::bind_args("Varnel_Percentage", MONEY, args, kwargs);
        // Printed after binding, so a call with wrong arguments raises without announcing a
        // calculation.
        pyglue::print(module, "Please wait while calculating the probability ...");
        return offline::success_percentage(module, {a[0], a[1], a[2], a[3]});
    });
}

PyObject* Varnel_Optimal_Base_Unit(PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        // There is no base_unit among these names, since it is the value sought. The amounts
        // therefore start at a[3], and MONEY cannot be reused.
        const auto a = pyglue::bind_args<6>("Varnel_Optimal_Base_Unit",
                                            {"casino", "table", "currency", "initial_balance", "goal", "max_loss"},
                                            args, kwargs);
        pyglue::print(module, "Please wait while calculating the optimal base unit ...");
        return offline::optimal_base_unit(module, a[0], a[1], a[2], a[3], a[4], a[5]);
    });
}

}  // namespace varnel
