#include "pyglue/args.hpp"
#include "strategy/entry_points.hpp"

namespace varnel {

namespace {
constexpr std::array<const char*, 4> kMoney = {"base_unit", "initial_balance", "goal", "max_loss"};
}

PyObject* Varnel_Simulator(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        pyglue::bind_args("Varnel_Simulator", kMoney, args, kwargs);
        pyglue::raise(PyExc_NotImplementedError, "Varnel_Simulator");
    });
}

PyObject* Varnel_Percentage(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        pyglue::bind_args("Varnel_Percentage", kMoney, args, kwargs);
        pyglue::raise(PyExc_NotImplementedError, "Varnel_Percentage");
    });
}

PyObject* Varnel_Optimal_Base_Unit(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> pyglue::Ref {
        pyglue::bind_args<6>("Varnel_Optimal_Base_Unit",
                             {"casino", "table", "currency", "initial_balance", "goal", "max_loss"}, args,
                             kwargs);
        pyglue::raise(PyExc_NotImplementedError, "Varnel_Optimal_Base_Unit");
    });
}

}  // namespace varnel
