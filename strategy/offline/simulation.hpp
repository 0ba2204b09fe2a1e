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

// The amounts of a run, worked out once, for amounts that are floats (or ints
// meeting floats): where ints meet floats their values are exact in a double,
// so double arithmetic gives what the interpreter gives.
template <class T>
struct NativePlan {
    T start{};   // rounded initial balance
    T floor{};   // initial balance - max loss
    T target{};  // initial balance + goal
    std::array<T, STEPS> bet{};    // bet_amount at each step
    std::array<T, STEPS> stake{};  // bet_amount rounded again, as taken from the balance
    std::array<T, STEPS> payout{};
    bool float_balance = false;  // the balance is a float (rounded after each change)
    bool float_bet = false;      // bet_amount is a float (a float base unit)
    T int_limit{};               // an int balance beyond this continues through the interpreter
};

// The same run in whole numbers: the balance itself when it is an int, its
// cents when it is a float. Every comparison of the run becomes one integer
// comparison with a threshold proven at plan time (the balance stays in
// [floor[index], target)); a float balance in cents is exact because its
// magnitude is bounded so far below 2^53 that the interpreter's rounding to
// the cent of each sum can be worked out ahead.
struct LadderPlan {
    std::int64_t start = 0;
    std::int64_t target = 0;                // the run goes on while balance < target
    std::array<std::int64_t, STEPS> floor{};  // ... and balance >= floor[index]
    std::array<std::int64_t, STEPS> stake{};
    std::array<std::int64_t, STEPS> payout{};
    bool cents = false;      // a float balance counted in cents
    bool float_bet = false;  // bet_amount is a float
    bool checked = false;    // an int balance may pass `limit`: looked at every step
    std::int64_t limit = 0;
};

// Size limits of the native plans, chosen so no intermediate value of a run
// can leave the exact range: int64 for all-int amounts, 2^53 where ints meet
// floats (a stake is at most 8 * 485 and a payout 36 * 485 base units). Past
// `*_balance` a run continues through the interpreter. Tests lower them to
// reach that hand-over.
struct NativeLimits {
    std::int64_t int_unit = std::int64_t{1} << 40;
    std::int64_t int_amount = std::int64_t{1} << 60;
    std::int64_t int_balance = std::int64_t{1} << 61;
    std::int64_t mixed_unit = std::int64_t{1} << 30;
    std::int64_t mixed_amount = std::int64_t{1} << 50;
    double mixed_balance = 4503599627370496.0;  // 2^52
};

// Where a native run stopped short of its end, to continue through the interpreter.
enum class Phase {
    done,         // the run ended natively
    top,          // at the top of a pass (an int balance outgrew the native range)
    before_draw,  // stake taken; randint or round replaced by a signal handler
    after_draw,   // spin drawn; round replaced by the randint just called
};

class Simulation {
public:
    Simulation(PyObject* module, const Money& money, const NativeLimits& limits = NativeLimits{});

    Outcome play();
    // Ends a series of runs normally: the generator gets its state back.
    void finish() { generator_.give_back(); }

private:
    struct Resume {
        pyglue::Ref balance;
        pyglue::Ref bet_amount;
        int index;
        Phase phase;
        bool hit;
    };
    template <class Plan>
    Outcome play_native(const Plan& plan);
    Outcome play_generic(const Resume* resume);

    PyObject* module_;
    Money money_;
    // No native plan: amounts of other types or sizes, or a replaced round.
    std::variant<std::monostate, LadderPlan, NativePlan<double>> plan_;
    SharedGenerator generator_;
    InterpreterDraws interpreter_draws_;
    // Python ints for the generic path: 8, 36 and the ladder, made on first need.
    std::optional<std::array<pyglue::Ref, STEPS + 2>> ints_;
};

}  // namespace varnel::offline
