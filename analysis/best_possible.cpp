#include "analysis/best_possible.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "analysis/band_solver.hpp"
#include "analysis/cents_money.hpp"
#include "analysis/chain_solver.hpp"
#include "analysis/even_chance.hpp"
#include "analysis/native_table.hpp"

namespace varnel::analysis {

namespace {

constexpr int GOAL = chance_of(Stop::goal);
// Bold play's balances form a short orbit; more than this and the maximum
// makes a walk too wide to solve exactly here.
constexpr std::size_t MAX_STATES = 200'000;
// Near-flat play solves every balance in one banded pass of about
// balances * maximum^2 steps: a fraction of a second at most, known before
// the work, in at most 64 MiB.
constexpr double FLAT_STEPS = 2e8;
constexpr double FLAT_NUMBERS = 8e6;
// A stake that does better than bold play by less than this share of its
// chance is rounding (the chances near the floor may be as small as 1e-47).
constexpr double BETTER_BY = 1e-9;

// The largest stake in cents that the table takes.
std::int64_t largest_stake(double table_max) {
    if (!(table_max >= 0.01)) return 0;
    if (table_max >= 1e13) return INT64_MAX / 4;
    auto cents = static_cast<std::int64_t>(std::floor(table_max * 100.0));
    while (within_table_max(currency_of(cents + 1), table_max)) ++cents;
    while (cents > 0 && !within_table_max(currency_of(cents), table_max)) --cents;
    return cents;
}

// Cents above the floor: the start, the goal, the largest stake.
struct Walk {
    std::int64_t start;
    std::int64_t target;
    std::int64_t most;

    std::int64_t stake_at(std::int64_t x) const { return std::min({x, target - x, most}); }

    // One spin's figures from x, with the ends it reaches folded in; `to`
    // gets the balances it moves to (0 where it ends).
    Figures spin(std::int64_t x, std::array<std::int64_t, 2>& to) const {
        const std::int64_t s = stake_at(x);
        Figures base{};
        base[SPINS] = 1;
        base[STAKED] = currency_of(s);
        to = {x + s, x - s};
        const double weight[2] = {P_WIN, P_LOSS};
        for (int e = 0; e < 2; ++e) {
            if (to[e] > 0 && to[e] < target) continue;
            base[GOAL] += weight[e] * (to[e] >= target ? 1.0 : 0.0);
            base[NET] += weight[e] * currency_of(to[e] - start);
            to[e] = 0;
        }
        return base;
    }
};

BestPossible figures_of(const Figures& f) {
    return {.p_goal = f[GOAL], .expected_net = f[NET], .expected_spins = f[SPINS]};
}

// Near-flat play: every balance 1 .. target - 1 at once, its stakes within
// the band of the maximum. Then whether any other stake in whole cents from
// any balance would do better than the one bold play takes.
BestPossible near_flat(const Walk& walk, const BackgroundWork& work) {
    const auto n = static_cast<std::size_t>(walk.target - 1);
    BandSystem<FIGURES> system(n, static_cast<std::size_t>(walk.most));
    for (std::int64_t x = 1; x < walk.target; ++x) {
        std::array<std::int64_t, 2> to;
        const auto i = static_cast<std::size_t>(x - 1);
        system.rhs(i) = walk.spin(x, to);
        system.at(i, i) = 1;
        if (to[0] != 0) system.at(i, static_cast<std::size_t>(to[0] - 1)) -= P_WIN;
        if (to[1] != 0) system.at(i, static_cast<std::size_t>(to[1] - 1)) -= P_LOSS;
    }
    const std::vector<Figures>& x = system.solve(work);
    BestPossible best = figures_of(x[static_cast<std::size_t>(walk.start - 1)]);
    const auto chance = [&](std::int64_t b) {
        return b <= 0 ? 0.0 : b >= walk.target ? 1.0 : x[static_cast<std::size_t>(b - 1)][GOAL];
    };
    for (std::int64_t b = 1; b < walk.target && best.optimal; ++b) {
        if (b % 1024 == 0) work.stop_if_cancelled();
        const double held = chance(b);
        for (std::int64_t s = 1; s <= walk.stake_at(b); ++s)
            if (P_WIN * chance(b + s) + P_LOSS * chance(b - s) > held * (1 + BETTER_BY)) {
                best.optimal = false;
                break;
            }
    }
    return best;
}

// Bold play's own balances from the start, solved as a chain; nothing when they are too many.
std::optional<BestPossible> orbit(const Walk& walk, const BackgroundWork& work) {
    std::unordered_map<std::int64_t, std::int64_t> index{{walk.start, 0}};
    std::vector<std::int64_t> balances{walk.start};
    std::vector<TransientState> chain;
    for (std::size_t i = 0; i < balances.size(); ++i) {
        if (balances.size() > MAX_STATES) return std::nullopt;
        if ((i & 4095) == 4095) work.stop_if_cancelled();
        std::array<std::int64_t, 2> to;
        TransientState t;
        t.base = walk.spin(balances[i], to);
        const double weight[2] = {P_WIN, P_LOSS};
        for (int e = 0; e < 2; ++e) {
            if (to[e] == 0) continue;
            const auto [at, fresh] = index.try_emplace(to[e], static_cast<std::int64_t>(balances.size()));
            if (fresh) balances.push_back(to[e]);
            t.next[e] = at->second;
            t.weight[e] = weight[e];
        }
        chain.push_back(t);
    }
    return figures_of(solve_chain(chain, {}, &work)[0]);
}

}  // namespace

std::optional<BestPossible> best_possible(double goal, double loss_limit, double table_max, const BackgroundWork& work) {
    const Walk walk{CentsMoney::round2(loss_limit), CentsMoney::round2(loss_limit) + CentsMoney::round2(goal),
                    largest_stake(table_max)};
    const bool binds = walk.most < (walk.target + 1) / 2;
    BestPossible best;
    if (walk.start >= walk.target) {
        best.p_goal = 1;
    } else if (walk.start > 0 && walk.most >= 1) {
        const double balances = static_cast<double>(walk.target - 1);
        const double band = static_cast<double>(walk.most);
        const bool flat = binds && balances * band * band <= FLAT_STEPS && balances * (2 * band + 1) <= FLAT_NUMBERS;
        if (flat) {
            best = near_flat(walk, work);
        } else if (const auto found = orbit(walk, work)) {
            best = *found;
            best.optimal = !binds;
        } else {
            return std::nullopt;
        }
    }
    best.table_max_binds = binds;
    if (walk.most < 1) best.optimal = false;
    return best;
}

}  // namespace varnel::analysis
