#include "analysis/odds.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/cents_money.hpp"

namespace varnel::analysis {

namespace {

// The general chain keeps every state in memory (about 100 bytes each).
constexpr double CHAIN_STATES_LIMIT = 5'000'000;
// The length of a session is worked out spin by spin over every state: for
// settings up to this bound on the states, and this many state-spins.
constexpr double SURVIVAL_STATES = 150'000;
constexpr double SURVIVAL_WORK = 3e8;
// The exact methods are tried for progressions of up to this many entries,
// whose stake table holds at most this many stakes (one for each step of each
// multiplier until one passes the widest room): the table is then made in a
// few hundredths of a second, and each multiplier's work is short enough for
// Ctrl-C to act within a tenth of a second. Longer ones are sampled.
constexpr std::size_t EXACT_STEPS_LIMIT = 1000;
constexpr double TABLE_ENTRIES_LIMIT = 250'000;
// The widest and the narrowest peak are tried to tell the work, each up to this
// many states (a few tenths of a second at most): past it, the expected work,
// which chooses the method, is the setting's bound. A bound counts every
// multiplier up to the room, where a peak follows only those its sessions
// reach: 1,3,2,6 at 10,000 units (goal 10 %, loss limit 100 %) bounds its
// widest peak at 6e7 states and meets 1e7.
constexpr std::size_t TRIED_PEAK_STATES = 50'000'000;

// The stakes the table would hold, from the entries alone: the steps, times
// the multipliers until the widest first-cycle stake times the multiplier
// passes the widest room between the floor and the goal line.
double table_entries(const Setting& s) {
    const double widest_room = static_cast<double>(CentsMoney::round2(s.goal) + CentsMoney::round2(s.loss_limit));
    const double widest_stake = s.base_unit * *std::max_element(s.progression.begin(), s.progression.end()) * 100;
    return static_cast<double>(s.progression.size()) * (widest_room / widest_stake + 2);
}

bool fits(double bound, double limit) { return bound <= limit; }

}  // namespace

std::optional<ExcursionSolver> plan_excursions(const Setting& setting, BackgroundWork& work) {
    std::optional<ExcursionSolver> solver;
    if (setting.progression.size() <= EXACT_STEPS_LIMIT && fits(table_entries(setting), TABLE_ENTRIES_LIMIT))
        work.run(1, [&](unsigned) { solver = ExcursionSolver::plan(setting); });
    return solver;
}

void try_peaks(ExcursionSolver& solver, BackgroundWork& work) {
    solver.try_peaks(TRIED_PEAK_STATES, work);
}

OddsPlan plan_odds(const Setting& setting, const OddsRequest& request, BackgroundWork& work) {
    OddsPlan plan{
        .method = std::nullopt, .states_bound = HUGE_VAL, .states_expected = HUGE_VAL, .solver = std::nullopt};
    if (work.timed_out()) return plan;  // a call's budget already spent: nothing more is worked out
    plan.solver = plan_excursions(setting, work);
    if (plan.solver) {
        plan.states_bound = plan.solver->work();
        // The general chain's work is its states, unweighted.
        plan.states_expected = request.general ? plan.solver->states() : plan.states_bound;
        if (!request.general) {
            try_peaks(*plan.solver, work);
            if (work.timed_out()) return plan;
            plan.states_expected = plan.solver->expected_work();
        }
        if (!request.general && fits(plan.states_expected, request.max_states))
            plan.method = Method::excursions;
        else if (request.general && fits(plan.solver->states(), std::min(request.max_states, CHAIN_STATES_LIMIT)))
            plan.method = Method::chain;
    }
    if (!plan.method && (request.sample_sessions > 0 || request.sample_seconds > 0)) plan.method = Method::sample;
    return plan;
}

std::optional<Odds> work_out_odds(const Setting& setting, const OddsPlan& plan, const OddsRequest& request,
                                  BackgroundWork& work) {
    if (!plan.method) return std::nullopt;
    Odds odds{.method = *plan.method,
              .states_bound = plan.states_bound,
              .states_expected = plan.states_expected,
              .law = {},
              .spins_over = std::nullopt,
              .sample = std::nullopt};
    if (*plan.method == Method::excursions) {
        odds.law = plan.solver->solve(work);
    } else if (*plan.method == Method::chain) {
        std::optional<SessionLaw> law;
        work.run(1, [&](unsigned) {
            law = solve_by_chain(setting, static_cast<std::size_t>(CHAIN_STATES_LIMIT), work);
        });
        if (law) odds.law = *law;
        // The bound holds the chain; should it not, the sample answers as for any setting past its bound.
        else if (!work.timed_out()) odds.method = Method::sample;
    }
    if (odds.method == Method::sample) {
        if (request.sample_sessions > 0)
            odds.sample = sample(setting, request.sample_sessions, work);
        else if (request.sample_seconds > 0)
            odds.sample = sample_for(setting, request.sample_seconds, 1, work);
        if (!odds.sample) return std::nullopt;
        odds.law = odds.sample->law;
        return odds;
    }
    if (work.timed_out()) return std::nullopt;
    if (request.spins_law && fits(plan.solver->states(), SURVIVAL_STATES)) {
        work.run(1, [&](unsigned) {
            odds.spins_over =
                spins_survival(setting, static_cast<std::size_t>(SURVIVAL_STATES), SURVIVAL_WORK, work);
        });
        if (work.timed_out()) return std::nullopt;
    }
    return odds;
}

}  // namespace varnel::analysis
