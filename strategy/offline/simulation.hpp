// Simulated runs of one set of amounts: the ladder of stakes on eight numbers,
// played until the goal, the loss limit or the end of the ladder.
//
// Exact ints and floats within safe bounds are played natively, with the
// interpreter's number semantics reproduced exactly; anything else (other
// number types, ints too large for those bounds) goes through the
// interpreter's own operators. Spins come from the shared generator natively
// when that is provably the same draw, otherwise from `random.randint`.
#pragma once
#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "pyglue/ref.hpp"
#include "strategy/offline/shared_generator.hpp"
#include "strategy/offline/table.hpp"

namespace varnel::offline {

enum class Outcome { yes, no, none };

struct Money {
    PyObject* base_unit;
    PyObject* initial_balance;
    PyObject* goal;
    PyObject* max_loss;
};

// The amounts of a run, worked out once. T is int64_t when every amount is an
// int, double when any is a float: where ints meet floats their values are
// exact in a double, so double arithmetic gives what the interpreter gives.
template <class T>
struct NativePlan {
    T start{};   // rounded initial balance
    T floor{};   // initial balance - max loss
    T target{};  // initial balance + goal
    std::array<T, kSteps> bet{};    // bet_amount at each step
    std::array<T, kSteps> stake{};  // bet_amount rounded again, as taken from the balance
    std::array<T, kSteps> payout{};
    bool float_balance = false;  // the balance is a float (rounded after each change)
    // An int balance is exact natively only up to this size; past it the run
    // continues through the interpreter (never reached in practice).
    T int_limit{};
};

class Simulation {
public:
    Simulation(PyObject* module, const Money& money);

    Outcome play();
    // Ends a series of runs normally: the generator gets its state back.
    void finish() { generator_.give_back(); }

private:
    struct Resume {
        pyglue::Ref balance;
        int index;
    };
    template <class T>
    Outcome play_native(const NativePlan<T>& plan);
    Outcome play_generic(const Resume* resume);

    PyObject* module_;
    Money money_;
    std::variant<std::monostate, NativePlan<std::int64_t>, NativePlan<double>> plan_;
    SharedGenerator generator_;
    InterpreterDraws interpreter_draws_;
    // Python ints for the generic path: 8, 36 and the ladder, made on first need.
    std::optional<std::array<pyglue::Ref, kSteps + 2>> ints_;
};

}  // namespace varnel::offline
