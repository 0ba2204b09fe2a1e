#include "analysis/cents_session.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/cents_money.hpp"
#include "analysis/native_table.hpp"
#include "numeric/cents.hpp"

namespace varnel::analysis {

namespace {

// Multiplied stakes tabled ahead, at most: later ones are sized as they come.
constexpr std::size_t TABLED_STAKES = 64;

// The sides a mode stakes on: before any result and after one in `first`, and after one that is not.
struct Sides {
    NumberSet first;
    NumberSet other;
};
Sides sides_of(Mode mode) {
    switch (mode) {
        case Mode::ftw_color: return {RED_SET, BLACK_SET};
        case Mode::ftw_parity: return {EVEN_SET, ODD_SET};
        case Mode::ftw_range: return {HIGH_SET, LOW_SET};
        default: {
            const NumberSet set = set_of(choose_side(mode, NewestResults{}));
            return {set, set};
        }
    }
}

}  // namespace

CentsSessionLoop::CentsSessionLoop(const Setting& setting) : setting_(setting), limits_(limits_of(setting)) {}

std::optional<CentsSessionLoop> CentsSessionLoop::plan(const Setting& setting) {
    CentsSessionLoop loop(setting);
    const Limits<double>& l = loop.limits_;
    // A balance staked on lies in [floor, goal line); a stake that fits leaves it
    // at the floor or above, so no sum of the session is farther from 0 than this.
    const double floor = l.initial_balance - l.max_loss, target = l.initial_balance + l.goal;
    const double widest = std::max({std::fabs(l.initial_balance), std::fabs(floor), std::fabs(target)}) +
                          2 * std::fabs(target - floor);
    // Below 2^40 a sum of two amounts lies within a hundredth of a cent of its
    // cents (numeric::CENTS_BOUND): rounding it to the cent gives the sum of the cents.
    if (!(widest < numeric::CENTS_BOUND) || setting.progression.empty()) return std::nullopt;
    loop.start_cents_ = CentsMoney::round2(l.initial_balance);
    const Sides sides = sides_of(setting.mode);
    loop.first_side_ = sides.first;
    loop.other_side_ = sides.other;
    const std::size_t steps = setting.progression.size();
    const auto cycles = static_cast<long long>(std::max<std::size_t>(1, TABLED_STAKES / steps));
    for (long long c = 1; c <= cycles; ++c)
        for (std::size_t k = 0; k < steps; ++k) loop.tabled_.push_back(loop.size_stake(k, c));
    loop.tabled_cycles_ = cycles;
    return loop;
}

CentsSessionLoop::Stake CentsSessionLoop::stake_at(std::size_t step, long long cycle) const {
    if (cycle <= tabled_cycles_)
        return tabled_[static_cast<std::size_t>(cycle - 1) * setting_.progression.size() + step];
    return size_stake(step, cycle);
}

CentsSessionLoop::Stake CentsSessionLoop::size_stake(std::size_t step, long long cycle) const {
    // As StakeProgression sizes it: round((base_unit * entry) * multiplier, 2).
    const double value =
        NativeMoney::round2(setting_.base_unit * setting_.progression[step] * static_cast<double>(cycle));
    // A stake is counted in cents only once it fits the room, and so is small.
    const std::int64_t cents = std::fabs(value) < numeric::CENTS_BOUND ? CentsMoney::round2(value) : 0;
    return {value, cents, within_table_max(value, setting_.table_max)};
}

SessionOutcome CentsSessionLoop::play(SeededDraws& draws, const BackgroundWork& work) const {
    // The table's history, then the spin shown while the session reads it: the
    // side follows the newest result in the pockets (none holds the first side).
    NumberSet side = first_side_;
    const auto follow = [&](int n) {
        if (in_pockets(n)) side = ((first_side_ >> n) & 1U) != 0 ? first_side_ : other_side_;
    };
    for (int i = 0; i <= HISTORY; ++i) follow(draws.next());

    const std::size_t steps = setting_.progression.size();
    std::int64_t balance = start_cents_, peak = start_cents_;
    double balance_value = limits_.initial_balance;
    std::size_t step = 0;
    long long cycle = 1;
    // What the record keeps: the largest fall from a high over the balances
    // seen (the start, and after each result), and the float sum of the stakes.
    double high = balance_value, max_drawdown = 0, staked = 0;
    long long spins = 0;
    Stop stop;
    for (;;) {
        const Stake stake = stake_at(step, cycle);
        const auto before = limits_.stop_before_stake(balance_value, stake.value,
                                                      [&](double) { return stake.fits_table; });
        if (before) {
            stop = *before;
            break;
        }
        staked += stake.value;
        if ((++spins & (NativeTable<SeededWheel>::SPINS_PER_LOOK - 1)) == 0) work.stop_if_cancelled();
        const int n = draws.next();
        const bool won = ((side >> n) & 1U) != 0;
        follow(n);
        // Debited, then paid twice the stake on a win: both sums are whole cents.
        balance += won ? stake.cents : -stake.cents;
        const bool new_peak = won && balance >= peak;
        const bool last_step = step + 1 == steps;
        step = won ? (step > 0 ? step - 1 : 0) : (last_step ? 0 : step + 1);
        cycle = !won && last_step ? cycle + 1 : cycle;
        step = new_peak ? 0 : step;
        cycle = new_peak ? 1 : cycle;
        peak = new_peak ? balance : peak;
        balance_value = currency_of(balance);
        high = balance_value > high ? balance_value : high;
        max_drawdown = std::max(max_drawdown, high - balance_value);
        if (const auto after = limits_.stop_after_result(balance_value)) {
            stop = *after;
            break;
        }
    }
    work.stop_if_cancelled();
    return {limits_.outcome_label(balance_value), stop, balance_value, spins, max_drawdown, staked};
}

}  // namespace varnel::analysis
