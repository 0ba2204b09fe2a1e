#include "strategy/offline/simulation.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/cents.hpp"
#include "pyglue/numbers.hpp"

namespace varnel::offline {

using numeric::round_cents;
using pyglue::Ref;

namespace {

// An exact int or float argument, as the native plans take it.
struct Amount {
    bool is_float = false;
    double f = 0;
    std::int64_t i = 0;
};

// Nothing when the value is neither an exact int within `int_max` nor an exact float.
std::optional<Amount> read_amount(PyObject* v, std::int64_t int_max) {
    if (PyFloat_CheckExact(v)) return Amount{true, PyFloat_AS_DOUBLE(v), 0};
    if (!PyLong_CheckExact(v)) return std::nullopt;
    int overflow = 0;
    const long long i = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow != 0 || i > int_max || i < -int_max) return std::nullopt;
    return Amount{false, 0, i};
}

bool all_ints(const Money& m) {
    return PyLong_CheckExact(m.base_unit) && PyLong_CheckExact(m.initial_balance) && PyLong_CheckExact(m.goal) &&
           PyLong_CheckExact(m.max_loss);
}

// The largest |balance| a run can reach: it is only staked on while in
// [floor + bet, target), and a pass moves it by one stake and one payout.
template <class T>
double balance_bound(T start, T target, T floor, const std::array<T, STEPS>& bet, const std::array<T, STEPS>& stake,
                     const std::array<T, STEPS>& payout) {
    double top_bet = 0, top_stake = 0, top_payout = 0;
    for (int k = 0; k < STEPS; ++k) {
        top_bet = std::max(top_bet, std::fabs(static_cast<double>(bet[k])));
        top_stake = std::max(top_stake, std::fabs(static_cast<double>(stake[k])));
        top_payout = std::max(top_payout, std::fabs(static_cast<double>(payout[k])));
    }
    const double edge = std::max({std::fabs(static_cast<double>(start)), std::fabs(static_cast<double>(target)),
                                  std::fabs(static_cast<double>(floor)) + top_bet});
    return edge + top_stake + top_payout;
}

std::optional<LadderPlan> int_plan(const Money& m, const NativeLimits& limits) {
    const auto b = read_amount(m.base_unit, limits.int_unit);
    const auto ib = read_amount(m.initial_balance, limits.int_amount);
    const auto g = read_amount(m.goal, limits.int_amount);
    const auto ml = read_amount(m.max_loss, limits.int_amount);
    if (!b || !ib || !g || !ml) return std::nullopt;
    LadderPlan p;
    p.start = ib->i;  // round(int, 2) is the int itself
    p.target = ib->i + g->i;
    const std::int64_t floor = ib->i - ml->i;
    std::array<std::int64_t, STEPS> bet{};
    for (int k = 0; k < STEPS; ++k) {
        bet[k] = 8 * b->i * LADDER[k];
        p.floor[k] = floor + bet[k];  // balance - bet >= floor
        p.stake[k] = bet[k];
        p.payout[k] = 36 * b->i * LADDER[k];
    }
    p.limit = limits.int_balance;
    // Slack for the double's rounding of the bound near 2^61.
    p.checked = balance_bound(p.start, p.target, floor, bet, p.stake, p.payout) + 65536.0 >=
                static_cast<double>(p.limit);
    return p;
}

std::optional<NativePlan<double>> mixed_plan(const Money& m, const NativeLimits& limits) {
    const auto b = read_amount(m.base_unit, limits.mixed_unit);
    const auto ib = read_amount(m.initial_balance, limits.mixed_amount);
    const auto g = read_amount(m.goal, limits.mixed_amount);
    const auto ml = read_amount(m.max_loss, limits.mixed_amount);
    if (!b || !ib || !g || !ml) return std::nullopt;
    // round(x, 2): an int unchanged (exact as a double here), a float to the cent.
    const auto rounded = [](const Amount& a) { return a.is_float ? round_cents(a.f) : static_cast<double>(a.i); };
    NativePlan<double> p;
    p.start = rounded(*ib);
    const double max_loss = rounded(*ml);
    const double goal = rounded(*g);
    p.floor = p.start - max_loss;
    p.target = p.start + goal;
    for (int k = 0; k < STEPS; ++k) {
        if (b->is_float) {
            // (8 * base_unit) * prog[index]: two float products, in this order.
            p.bet[k] = round_cents((8.0 * b->f) * static_cast<double>(LADDER[k]));
            p.stake[k] = round_cents(p.bet[k]);
            p.payout[k] = (36.0 * b->f) * static_cast<double>(LADDER[k]);
        } else {
            p.bet[k] = static_cast<double>(8 * b->i * LADDER[k]);
            p.stake[k] = p.bet[k];
            p.payout[k] = static_cast<double>(36 * b->i * LADDER[k]);
        }
    }
    p.float_balance = ib->is_float || b->is_float;
    p.float_bet = b->is_float;
    p.int_limit = limits.mixed_balance;
    return p;
}

// The smallest whole number n with pass(n), for pass monotone (false, then
// true) and a guess within a step or two of the answer.
template <class Pass>
std::optional<std::int64_t> threshold(std::int64_t guess, Pass pass) {
    for (int tries = 0; tries < 4; ++tries) {
        if (!pass(guess)) {
            ++guess;
        } else if (pass(guess - 1)) {
            --guess;
        } else {
            return guess;
        }
    }
    return std::nullopt;
}

// The ladder plan of a double plan, when its values allow one.
std::optional<LadderPlan> ladder_of(const NativePlan<double>& p) {
    const double scale = p.float_balance ? 100.0 : 1.0;
    // A nan would slip through the bound (every comparison false): each value is looked at.
    bool finite = std::isfinite(p.start) && std::isfinite(p.floor) && std::isfinite(p.target);
    for (int k = 0; k < STEPS; ++k)
        finite = finite && std::isfinite(p.bet[k]) && std::isfinite(p.stake[k]) && std::isfinite(p.payout[k]);
    if (!finite) return std::nullopt;
    const double bound = balance_bound(p.start, p.target, p.floor, p.bet, p.stake, p.payout);
    // An int balance stays exact in a double below 2^53.
    if (!(bound <= (p.float_balance ? numeric::CENTS_BOUND : 4503599627370496.0))) return std::nullopt;
    // The balance a whole number stands for, exactly as the double loop holds it.
    const auto value = [&](std::int64_t n) {
        return p.float_balance ? static_cast<double>(n) / 100.0 : static_cast<double>(n);
    };
    const auto whole = [&](double v) -> std::optional<std::int64_t> {
        const auto n = static_cast<std::int64_t>(std::llround(v * scale));
        if (value(n) != v) return std::nullopt;
        return n;
    };
    LadderPlan l;
    l.cents = p.float_balance;
    l.float_bet = p.float_bet;
    const auto start = whole(p.start);
    if (!start) return std::nullopt;
    l.start = *start;
    const auto target = threshold(std::llround(p.target * scale), [&](std::int64_t n) { return !(value(n) < p.target); });
    if (!target) return std::nullopt;
    l.target = *target;
    for (int k = 0; k < STEPS; ++k) {
        const auto stake = whole(p.stake[k]);
        const auto payout = p.float_balance ? numeric::payout_cents(p.payout[k]) : whole(p.payout[k]);
        const double bet = p.bet[k];
        const auto floor = threshold(std::llround((p.floor + bet) * scale),
                                     [&](std::int64_t n) { return value(n) - bet >= p.floor; });
        if (!stake || !payout || !floor) return std::nullopt;
        l.stake[k] = *stake;
        l.payout[k] = *payout;
        l.floor[k] = *floor;
    }
    if (!p.float_balance) {
        // An int balance hands over past the limit, as the double loop does.
        l.limit = static_cast<std::int64_t>(std::floor(p.int_limit));
        l.checked = bound + 1.0 >= p.int_limit;
    }
    return l;
}

template <class T>
struct End {
    Outcome outcome = Outcome::none;
    Phase phase = Phase::done;
    T balance{};
    int index = 0;
    bool hit = false;
};

template <class T>
End<T> ended(Outcome outcome) {
    return {outcome};
}

// One run in whole numbers. The hit and the step are chosen without
// branching on the spin, which no predictor can guess.
template <bool CHECKED, class Draws>
End<std::int64_t> run_ladder(const LadderPlan& p, Draws& draws) {
    std::int64_t balance = p.start;
    int index = 0;
    for (;;) {
        if constexpr (CHECKED) {
            if (balance > p.limit || balance < -p.limit) return {Outcome::none, Phase::top, balance, index};
        }
        if (balance < p.floor[index] || balance >= p.target) break;
        balance -= p.stake[index];
        if (!draws.ready()) return {Outcome::none, Phase::before_draw, balance, index};
        const int hit = draws.hit();
        if (draws.changed()) return {Outcome::none, Phase::after_draw, balance, index, hit != 0};
        // All ones on a hit, zero on a miss: the payout or nothing, step 0 or the next.
        const std::int64_t on_hit = -static_cast<std::int64_t>(hit);
        balance += p.payout[index] & on_hit;
        index = (index + 1) & static_cast<int>(~on_hit);
        if (index == STEPS) {
            index = STEPS - 1;  // the stake just lost stays the last bet
            break;
        }
    }
    if (balance >= p.target) return ended<std::int64_t>(Outcome::yes);
    if (balance < p.floor[index]) return ended<std::int64_t>(Outcome::no);
    return ended<std::int64_t>(Outcome::none);
}

template <class Draws>
End<std::int64_t> run_plan(const LadderPlan& p, Draws& draws) {
    return p.checked ? run_ladder<true>(p, draws) : run_ladder<false>(p, draws);
}

End<double> settle(const NativePlan<double>& p, double balance, double bet) {
    if (balance >= p.target) return ended<double>(Outcome::yes);
    if (balance - bet < p.floor) return ended<double>(Outcome::no);
    return ended<double>(Outcome::none);
}

// One run in doubles, for what the whole-number plan cannot hold (nan,
// infinities, huge or tiny amounts). Comparisons written as the conditions
// read, so a nan behaves as in the interpreter (every comparison false).
template <bool FLOAT_BALANCE, class Draws>
End<double> run_doubles(const NativePlan<double>& p, Draws& draws) {
    double balance = p.start;
    int index = 0;
    for (;;) {
        if constexpr (!FLOAT_BALANCE) {
            if (balance > p.int_limit || balance < -p.int_limit) return {Outcome::none, Phase::top, balance, index};
        }
        if (!(balance - p.bet[index] >= p.floor) || !(balance < p.target)) break;
        balance = balance - p.stake[index];
        if constexpr (FLOAT_BALANCE) balance = round_cents(balance);
        if (!draws.ready()) return {Outcome::none, Phase::before_draw, balance, index};
        const bool hit = draws.hit() != 0;
        if (draws.changed()) return {Outcome::none, Phase::after_draw, balance, index, hit};
        if (hit) {
            balance = balance + p.payout[index];
            if constexpr (FLOAT_BALANCE) balance = round_cents(balance);
            index = 0;
        } else if (++index >= STEPS) {
            return settle(p, balance, p.bet[STEPS - 1]);  // the stake just lost stays the last bet
        }
    }
    return settle(p, balance, p.bet[index]);
}

template <class Draws>
End<double> run_plan(const NativePlan<double>& p, Draws& draws) {
    return p.float_balance ? run_doubles<true>(p, draws) : run_doubles<false>(p, draws);
}

// The Python values of a native run's balance and bet_amount, of the types
// the interpreter would hold.
Ref python_number(double v, bool is_float) {
    return is_float ? pyglue::new_float(v) : pyglue::check(PyLong_FromDouble(v));  // a whole number here
}
Ref python_balance(const LadderPlan& p, std::int64_t balance) {
    return p.cents ? pyglue::new_float(static_cast<double>(balance) / 100.0) : pyglue::new_int(balance);
}
Ref python_bet(const LadderPlan& p, int index) {
    const std::int64_t stake = p.stake[index];  // bet_amount rounds to itself
    if (!p.float_bet) return pyglue::new_int(p.cents ? stake / 100 : stake);
    return pyglue::new_float(p.cents ? static_cast<double>(stake) / 100.0 : static_cast<double>(stake));
}
Ref python_balance(const NativePlan<double>& p, double balance) { return python_number(balance, p.float_balance); }
Ref python_bet(const NativePlan<double>& p, int index) { return python_number(p.bet[index], p.float_bet); }

// round(x, 2) of an exact int or float, as the builtin gives it: for values
// a native plan was made from, once round itself may have been replaced.
Ref rounded_natively(PyObject* x) {
    if (PyFloat_CheckExact(x)) return pyglue::new_float(round_cents(PyFloat_AS_DOUBLE(x)));
    return Ref::borrow(x);  // an exact int: round(int, 2) is the same int
}

}  // namespace

Simulation::Simulation(PyObject* module, const Money& money, const NativeLimits& limits)
    : module_(module), money_(money), generator_(module), interpreter_draws_(module) {
    if (!round_is_standard(module)) return;
    if (all_ints(money)) {
        if (auto p = int_plan(money, limits)) plan_ = *p;
    } else if (auto p = mixed_plan(money, limits)) {
        if (auto l = ladder_of(*p)) {
            plan_ = *l;
        } else {
            plan_ = *p;
        }
    }
}

Outcome Simulation::play() {
    if (auto* p = std::get_if<LadderPlan>(&plan_)) return play_native(*p);
    if (auto* p = std::get_if<NativePlan<double>>(&plan_)) return play_native(*p);
    return play_generic(nullptr);
}

template <class Plan>
Outcome Simulation::play_native(const Plan& plan) {
    // Native draws run no Python code; a replaced randint is called for each
    // spin and looked at after it.
    const auto end = [&] {
        if (!generator_.take()) return run_plan(plan, interpreter_draws_);
        SharedGenerator::Cursor cursor(generator_);
        return run_plan(plan, cursor);
    }();
    if (end.phase == Phase::done) return end.outcome;
    const Resume resume{python_balance(plan, end.balance), python_bet(plan, end.index), end.index, end.phase,
                        end.hit};
    generator_.give_back();
    // A replaced round holds for the rest of this run and every later one (`plan` is gone from here).
    if (end.phase != Phase::top && !round_is_standard(module_)) plan_ = std::monostate{};
    return play_generic(&resume);
}

// The run through the interpreter's operators, as the plain-Python run
// writes it (bench/reference.py), operation for operation and in its order:
//
//     initial_balance = round(initial_balance, 2)
//     balance = initial_balance
//     max_loss = round(max_loss, 2)
//     goal = round(goal, 2)
//     index = 0
//     bet_amount = round((8 * base_unit) * prog[index], 2)
//     while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
//         balance = balance - round(bet_amount, 2)
//         balance = round(balance, 2)
//         number = random.randint(0, 36)
//         if number in winning_numbers:
//             balance = balance + (36 * base_unit) * prog[index]
//             balance = round(balance, 2)
//             index = 0
//         else:
//             index += 1
//             if index >= len(prog):
//                 break
//         bet_amount = round((8 * base_unit) * prog[index], 2)
//     if balance >= initial_balance + goal:
//         return "yes"
//     elif balance - bet_amount < initial_balance - max_loss:
//         return "no"
//     else:
//         return None
//
// Also the continuation of a native run from where it stopped (`resume`):
// with its balance, bet_amount and index, at the top of a pass, before its
// draw or after it. C++ does not order the two sides of a comparison, so a
// left side that calls into Python is worked out first, as Python does.
Outcome Simulation::play_generic(const Resume* resume) {
    if (!ints_) {
        ints_.emplace();
        (*ints_)[0] = pyglue::new_int(8);
        (*ints_)[1] = pyglue::new_int(36);
        for (int k = 0; k < STEPS; ++k) (*ints_)[k + 2] = pyglue::new_int(LADDER[k]);
    }
    const Ref& eight = (*ints_)[0];
    const Ref& thirty_six = (*ints_)[1];
    const auto prog = [&](int k) -> const Ref& { return (*ints_)[k + 2]; };
    const Ref base_unit = Ref::borrow(money_.base_unit);
    // round as the module's own code reads it, at each call; a continued run
    // already rounded its amounts with the builtin.
    const auto round = [&](const Ref& x) { return pyglue::round2(module_, x.get()); };
    const auto round_start = [&](PyObject* x) { return resume ? rounded_natively(x) : pyglue::round2(module_, x); };

    const Ref initial_balance = round_start(money_.initial_balance);
    Ref balance = resume ? resume->balance : initial_balance;
    const Ref max_loss = round_start(money_.max_loss);
    const Ref goal = round_start(money_.goal);
    int index = resume ? resume->index : 0;
    const auto bet_at = [&](int k) { return round(eight * base_unit * prog(k)); };
    Ref bet_amount = resume ? resume->bet_amount : bet_at(index);
    Phase phase = resume ? resume->phase : Phase::top;

    for (;;) {
        bool hit;
        if (phase == Phase::after_draw) {
            hit = resume->hit;
        } else {
            if (phase == Phase::top) {
                const Ref left = balance - bet_amount;
                if (!(left >= initial_balance - max_loss && balance < initial_balance + goal)) break;
                balance = balance - round(bet_amount);
                balance = round(balance);
            }
            hit = interpreter_draws_.hit() != 0;
        }
        phase = Phase::top;
        if (hit) {
            balance = balance + thirty_six * base_unit * prog(index);
            balance = round(balance);
            index = 0;
        } else if (++index >= STEPS) {
            break;
        }
        bet_amount = bet_at(index);
    }
    if (balance >= initial_balance + goal) return Outcome::yes;
    const Ref left = balance - bet_amount;
    return left < initial_balance - max_loss ? Outcome::no : Outcome::none;
}

}  // namespace varnel::offline
