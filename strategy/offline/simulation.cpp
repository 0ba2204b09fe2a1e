#include "strategy/offline/simulation.hpp"

#include <type_traits>

#include "pyglue/numbers.hpp"
#include "strategy/offline/cents.hpp"

namespace varnel::offline {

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

std::optional<NativePlan<std::int64_t>> int_plan(const Money& m, const NativeLimits& limits) {
    const auto b = read_amount(m.base_unit, limits.int_unit);
    const auto ib = read_amount(m.initial_balance, limits.int_amount);
    const auto g = read_amount(m.goal, limits.int_amount);
    const auto ml = read_amount(m.max_loss, limits.int_amount);
    if (!b || !ib || !g || !ml) return std::nullopt;
    NativePlan<std::int64_t> p;
    p.start = ib->i;  // round(int, 2) is the int itself
    p.floor = ib->i - ml->i;
    p.target = ib->i + g->i;
    for (int k = 0; k < kSteps; ++k) {
        p.bet[k] = 8 * b->i * kLadder[k];
        p.stake[k] = p.bet[k];
        p.payout[k] = 36 * b->i * kLadder[k];
    }
    p.int_limit = limits.int_balance;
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
    for (int k = 0; k < kSteps; ++k) {
        if (b->is_float) {
            // (8 * base_unit) * prog[index]: two float products, in this order.
            p.bet[k] = round_cents((8.0 * b->f) * static_cast<double>(kLadder[k]));
            p.stake[k] = round_cents(p.bet[k]);
            p.payout[k] = (36.0 * b->f) * static_cast<double>(kLadder[k]);
        } else {
            p.bet[k] = static_cast<double>(8 * b->i * kLadder[k]);
            p.stake[k] = p.bet[k];
            p.payout[k] = static_cast<double>(36 * b->i * kLadder[k]);
        }
    }
    p.float_balance = ib->is_float || b->is_float;
    p.int_limit = limits.mixed_balance;
    return p;
}

template <class T>
struct End {
    Outcome outcome = Outcome::none;
    bool handed_over = false;  // the balance grew past the native range: continue generically
    T balance{};
    int index = 0;
};

template <class T>
End<T> settle(const NativePlan<T>& p, T balance, T bet) {
    if (balance >= p.target) return {Outcome::yes};
    if (balance - bet < p.floor) return {Outcome::no};
    return {Outcome::none};
}

// One run. Comparisons written as the conditions read, so a nan behaves as in
// the interpreter (every comparison false).
template <class T, bool kFloatBalance, class Draws>
End<T> run(const NativePlan<T>& p, Draws& draws) {
    T balance = p.start;
    int index = 0;
    for (;;) {
        if constexpr (!kFloatBalance) {
            if (balance > p.int_limit || balance < -p.int_limit) return {Outcome::none, true, balance, index};
        }
        if (!(balance - p.bet[index] >= p.floor) || !(balance < p.target)) break;
        balance = balance - p.stake[index];
        if constexpr (kFloatBalance) balance = round_cents(balance);
        if (draws.hit()) {
            balance = balance + p.payout[index];
            if constexpr (kFloatBalance) balance = round_cents(balance);
            index = 0;
        } else if (++index >= kSteps) {
            return settle(p, balance, p.bet[kSteps - 1]);  // the stake just lost stays the last bet
        }
    }
    return settle(p, balance, p.bet[index]);
}

template <class T, class Draws>
End<T> run_plan(const NativePlan<T>& p, Draws& draws) {
    if constexpr (std::is_floating_point_v<T>) {
        if (p.float_balance) return run<T, true>(p, draws);
    }
    return run<T, false>(p, draws);
}

Ref python_int(std::int64_t v) { return pyglue::new_int(v); }
Ref python_int(double v) { return pyglue::check(PyLong_FromDouble(v)); }  // a whole number here

}  // namespace

Simulation::Simulation(PyObject* module, const Money& money, const NativeLimits& limits)
    : module_(module), money_(money), generator_(module), interpreter_draws_(module) {
    if (!builtin_round_is_standard()) return;
    if (all_ints(money)) {
        if (auto p = int_plan(money, limits)) plan_ = *p;
    } else if (auto p = mixed_plan(money, limits)) {
        plan_ = *p;
    }
}

Outcome Simulation::play() {
    if (auto* p = std::get_if<NativePlan<std::int64_t>>(&plan_)) return play_native(*p);
    if (auto* p = std::get_if<NativePlan<double>>(&plan_)) return play_native(*p);
    return play_generic(nullptr);
}

template <class T>
Outcome Simulation::play_native(const NativePlan<T>& plan) {
    // Native arithmetic runs no Python code, so one check before the run
    // covers every spin of it.
    const End<T> end = generator_.take() ? run_plan(plan, generator_) : run_plan(plan, interpreter_draws_);
    if (!end.handed_over) return end.outcome;
    generator_.give_back();
    const Resume resume{python_int(end.balance), end.index};
    return play_generic(&resume);
}

// The run through the interpreter's operators, step by step as written; also
// the continuation of a native run whose balance outgrew the native range.
Outcome Simulation::play_generic(const Resume* resume) {
    using namespace pyglue;
    if (!ints_) {
        ints_.emplace();
        (*ints_)[0] = new_int(8);
        (*ints_)[1] = new_int(36);
        for (int k = 0; k < kSteps; ++k) (*ints_)[k + 2] = new_int(kLadder[k]);
    }
    PyObject* eight = (*ints_)[0].get();
    PyObject* thirty_six = (*ints_)[1].get();
    const auto prog = [&](int k) { return (*ints_)[k + 2].get(); };
    PyObject* base_unit = money_.base_unit;

    Ref initial_balance = round2(money_.initial_balance);
    Ref balance = resume ? resume->balance.copy() : initial_balance.copy();
    Ref max_loss = round2(money_.max_loss);
    Ref goal = round2(money_.goal);
    int index = resume ? resume->index : 0;
    const auto bet_at = [&](int k) {
        Ref units = mul(eight, base_unit);
        return round2(mul(units.get(), prog(k)).get());
    };
    Ref bet_amount = bet_at(index);

    const auto within_limit = [&] {
        Ref left = sub(balance.get(), bet_amount.get());
        Ref floor = sub(initial_balance.get(), max_loss.get());
        return ge(left.get(), floor.get());
    };
    const auto below_goal = [&] {
        Ref target = add(initial_balance.get(), goal.get());
        return lt(balance.get(), target.get());
    };
    while (within_limit() && below_goal()) {
        Ref stake = round2(bet_amount.get());
        balance = sub(balance.get(), stake.get());
        balance = round2(balance.get());
        if (interpreter_draws_.hit()) {
            Ref units = mul(thirty_six, base_unit);
            Ref payout = mul(units.get(), prog(index));
            balance = add(balance.get(), payout.get());
            balance = round2(balance.get());
            index = 0;
        } else if (++index >= kSteps) {
            break;
        }
        bet_amount = bet_at(index);
    }
    {
        Ref target = add(initial_balance.get(), goal.get());
        if (ge(balance.get(), target.get())) return Outcome::yes;
    }
    Ref left = sub(balance.get(), bet_amount.get());
    Ref floor = sub(initial_balance.get(), max_loss.get());
    return lt(left.get(), floor.get()) ? Outcome::no : Outcome::none;
}

}  // namespace varnel::offline
