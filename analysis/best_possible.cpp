#include "analysis/best_possible.hpp"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "analysis/cents_money.hpp"
#include "analysis/chain_solver.hpp"
#include "analysis/native_table.hpp"
#include "pyglue/error.hpp"

namespace varnel::analysis {

namespace {

constexpr double P_WIN = 18.0 / 37.0;
constexpr double P_LOSS = 19.0 / 37.0;
constexpr int GOAL = 0;
constexpr int NET = 1;  // cents
constexpr int SPINS = 2;
// Bold play's balances form a short orbit; more than this and the maximum
// makes a walk too wide to solve exactly here.
constexpr std::size_t MAX_STATES = 200'000;

// The largest stake in cents that the table takes.
std::int64_t largest_stake(double table_max) {
    if (!(table_max >= 0.01)) return 0;
    if (table_max >= 1e13) return INT64_MAX / 4;
    auto cents = static_cast<std::int64_t>(std::floor(table_max * 100.0));
    while (within_table_max(currency_of(cents + 1), table_max)) ++cents;
    while (cents > 0 && !within_table_max(currency_of(cents), table_max)) --cents;
    return cents;
}

}  // namespace

std::optional<BestPossible> best_possible(double goal, double loss_limit, double table_max) {
    // Cents above the floor: the start, and the goal. Only these rooms matter.
    const std::int64_t start = CentsMoney::round2(loss_limit);
    const std::int64_t target = CentsMoney::round2(loss_limit) + CentsMoney::round2(goal);
    const std::int64_t most = largest_stake(table_max);
    BestPossible best;
    best.table_max_binds = most < (target + 1) / 2;
    if (start >= target) {
        best.p_goal = 1;
        return best;
    }
    if (start <= 0 || most < 1) return best;

    const auto stake_at = [&](std::int64_t x) { return std::min({x, target - x, most}); };
    std::unordered_map<std::int64_t, std::int64_t> index{{start, 0}};
    std::vector<std::int64_t> balances{start};
    std::vector<TransientState> chain;
    for (std::size_t i = 0; i < balances.size(); ++i) {
        if (balances.size() > MAX_STATES) return std::nullopt;
        if ((i & 4095) == 4095 && PyErr_CheckSignals() < 0) throw pyglue::PyErrOccurred{};
        const std::int64_t x = balances[i];
        const std::int64_t s = stake_at(x);
        TransientState t;
        t.base[SPINS] = 1;
        const std::int64_t to[2] = {x + s, x - s};
        const double weight[2] = {P_WIN, P_LOSS};
        for (int e = 0; e < 2; ++e) {
            if (to[e] >= target || to[e] <= 0) {
                t.base[GOAL] += weight[e] * (to[e] >= target ? 1.0 : 0.0);
                t.base[NET] += weight[e] * static_cast<double>(to[e] - start);
                continue;
            }
            const auto [at, fresh] = index.try_emplace(to[e], static_cast<std::int64_t>(balances.size()));
            if (fresh) balances.push_back(to[e]);
            t.next[e] = at->second;
            t.weight[e] = weight[e];
        }
        chain.push_back(t);
    }
    const Figures from_start = solve_chain(chain)[0];
    best.p_goal = from_start[GOAL];
    best.expected_net = from_start[NET] / 100.0;
    best.expected_spins = from_start[SPINS];
    return best;
}

}  // namespace varnel::analysis
