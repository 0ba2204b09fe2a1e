/*
 * Turns repeated offline runs into a success rate, and picks the host's base unit with the highest
 * rate. The search runs success_percentage once for each unit within the limits, so each such unit
 * costs RUNS games. Rates are kept in the order of the units, which is how the best rate leads
 * back to its unit.
 */
#include "strategy/offline/estimator.hpp"

#include "pyglue/calls.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"

namespace varnel::offline {

using pyglue::check;
using pyglue::Ref;

Ref success_percentage(PyObject* module, const Money& money) {
    Simulation simulation(module, money);
    long result = 0;
    // All runs share one Simulation, finished once after the last. With 10000 runs, 4873 successes
    // give 487300 / 10000 = 48.73.
    for (int i = 0; i < RUNS; ++i)
        if (simulation.play() == Outcome::yes) ++result;
    simulation.finish();
    // An int times 100 divided by an int: both exact doubles, one correctly rounded division.
    return pyglue::new_float(static_cast<double>(result * 100) / static_cast<double>(RUNS));
}

Ref optimal_base_unit(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                      PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    Ref percentages = check(PyList_New(0));
    Ref drovane = pyglue::global(module, "Drovane");
    Ref base_units = pyglue::call_method(drovane.get(), "get_base_units", casino, table, currency);
    pyglue::for_each(base_units.get(), [&](PyObject* unit) {
        const bool eligible =
            pyglue::le(unit, goal) && pyglue::le(unit, initial_balance) && pyglue::le(unit, max_loss);
        // A unit above any limit still gets an entry, 0.0, without being played; skipping it would
        // shift the later positions.
        Ref percentage = eligible ? success_percentage(module, {unit, initial_balance, goal, max_loss})
                                  : pyglue::new_float(0.0);
        pyglue::check_status(PyList_Append(percentages.get(), percentage.get()));
    });
    // max as the module's own code reads it; its ValueError for an empty
    // list reaches the caller unchanged.
    Ref max_fn = pyglue::global(module, "max");
    Ref max_percentage = pyglue::call(max_fn.get(), percentages.get());
    // index finds the first match, so a tie goes to the earlier unit: rates 40.0, 62.5, 62.5 pick
    // position 1.
    Ref index = pyglue::call_method(percentages.get(), "index", max_percentage.get());
    Ref best = check(PyObject_GetItem(base_units.get(), index.get()));
    return check(PyTuple_Pack(2, best.get(), max_percentage.get()));
}

}  // namespace varnel::offline
