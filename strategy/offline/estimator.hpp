// The success rate over 10000 runs, and the base unit with the best rate.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"
#include "strategy/offline/simulation.hpp"

namespace varnel::offline {

// result * 100 / 10000 as a float, where result counts the runs that said "yes".
pyglue::Ref success_percentage(PyObject* module, const Money& money);

// The pair (base unit, percentage) for the best of the host's base units.
pyglue::Ref optimal_base_unit(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency,
                              PyObject* initial_balance, PyObject* goal, PyObject* max_loss);

}  // namespace varnel::offline
