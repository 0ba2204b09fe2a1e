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

// The least number of cents whose float `holds`, for a test that, as the
// cents grow, fails and then holds from there on; `near` is within a few
// cents of the answer.
template <class Holds>
std::int64_t least_cents(double near, Holds holds) {
    auto n = static_cast<std::int64_t>(std::floor(near * 100.0));
    while (holds(currency_of(n - 1))) --n;
    while (!holds(currency_of(n))) ++n;
    return n;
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
    loop.floor_cents_ = least_cents(floor, [&](double b) { return !l.below_floor(b); });
    loop.goal_cents_ = least_cents(target, [&](double b) { return l.goal_reached(b); });
    const Sides sides = sides_of(setting.mode);
    loop.first_side_ = sides.first;
    loop.other_side_ = sides.other;
    const std::size_t places = TABLED_STAKES;
    for (std::size_t place = 0; place < places; ++place) loop.tabled_.push_back(loop.size_stake(place));
    return loop;
}

CentsSessionLoop::Stake CentsSessionLoop::size_stake(std::uint64_t place) const {
    const std::size_t steps = setting_.progression.size();
    const auto step = static_cast<std::size_t>(place % steps);
    const auto cycle = static_cast<long long>(place / steps) + 1;
    // As StakeProgression sizes it: round((base_unit * entry) * multiplier, 2).
    const double value =
        NativeMoney::round2(setting_.base_unit * setting_.progression[step] * static_cast<double>(cycle));
    Stake stake{value, 0, 0, false, within_table_max(value, setting_.table_max), step == 0};
    if (std::fabs(value) < numeric::CENTS_BOUND) {
        stake.cents = CentsMoney::round2(value);
        const double floor = limits_.initial_balance - limits_.max_loss;
        stake.least_balance =
            least_cents(floor + value, [&](double b) { return !limits_.stake_crosses_floor(b, value); });
        stake.counted = true;
    }
    return stake;
}

SessionOutcome CentsSessionLoop::play(SeededDraws& draws, const BackgroundWork& work) const {
    // The table's history, then the spin shown while the session reads it: the
    // side follows the newest result in the pockets (none holds the first side).
    NumberSet side = first_side_;
    // Written as masks: a branch on a spin's result would be mispredicted half the time.
    const auto follow = [&](int n) {
        const NumberSet in_first = NumberSet{0} - ((first_side_ >> n) & 1U);
        const NumberSet followed = other_side_ ^ ((first_side_ ^ other_side_) & in_first);
        const NumberSet zero = NumberSet{0} - static_cast<NumberSet>(n == 0);  // zero leaves the side as it was
        side = (side & zero) | (followed & ~zero);
    };
    for (int i = 0; i <= HISTORY; ++i) follow(draws.next());

    std::int64_t balance = start_cents_, peak = start_cents_;
    std::uint64_t place = 0;
    // What the record keeps: the largest fall from a high over the balances
    // seen (the start, and after each result), in the session's floats, and
    // the float sum of the stakes.
    std::int64_t high = balance;
    double high_value = currency_of(balance), max_drawdown = 0, staked = 0;
    long long spins = 0;
    Stop stop;
    Stake sized{};  // a stake past the tabled places
    for (;;) {
        // The checks before a stake, in the session's order (Limits::stop_before_stake).
        // Read in place: a copy would stand between the balance and its next stake.
        const Stake& stake = place < tabled_.size() ? tabled_[static_cast<std::size_t>(place)] : (sized = size_stake(place));
        const bool crosses_floor = stake.counted ? balance < stake.least_balance
                                                 : limits_.stake_crosses_floor(currency_of(balance), stake.value);
        if (crosses_floor || balance >= goal_cents_ || !stake.fits_table) {
            stop = crosses_floor ? Stop::loss_limit : balance >= goal_cents_ ? Stop::goal : Stop::table_max;
            break;
        }
        staked += stake.value;
        if ((++spins & (NativeTable<SeededWheel>::SPINS_PER_LOOK - 1)) == 0) work.stop_if_cancelled();
        const int n = draws.next();
        const auto won = static_cast<std::int64_t>((side >> n) & 1U);
        follow(n);
        // Debited, then paid twice the stake on a win: both sums are whole cents.
        const std::int64_t lost = won - 1;  // all ones on a loss
        balance += (stake.cents ^ lost) - lost;
        // A loss moves one place on, a win one back but from a first step; a
        // win at a new peak starts again from the first place.
        const std::int64_t new_peak = -(won & static_cast<std::int64_t>(balance >= peak));
        place = (place + 1 - static_cast<std::uint64_t>(won) * (2 - static_cast<std::uint64_t>(stake.first_step))) &
                ~static_cast<std::uint64_t>(new_peak);
        peak = peak ^ ((peak ^ balance) & new_peak);
        const double balance_value = currency_of(balance);
        high_value = balance > high ? balance_value : high_value;
        high = balance > high ? balance : high;
        max_drawdown = std::max(max_drawdown, high_value - balance_value);
        // The checks after a result (Limits::stop_after_result).
        if (balance < floor_cents_ || balance >= goal_cents_) {
            stop = balance < floor_cents_ ? Stop::floor : Stop::goal;
            break;
        }
    }
    const double balance_value = currency_of(balance);
    work.stop_if_cancelled();
    return {limits_.outcome_label(balance_value), stop, balance_value, spins, max_drawdown, staked};
}

}  // namespace varnel::analysis
