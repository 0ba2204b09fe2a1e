// The chain solver on chains whose figures are known in closed form: a state
// that returns to itself, and a walk between two walls solved both by the
// dense system and by sweeps. Sweeps that do not settle give no figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/band_solver.hpp"
#include "analysis/chain_solver.hpp"
#include "analysis/even_chance.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel::analysis {
namespace {

constexpr double P = P_WIN;
constexpr double Q = P_LOSS;
// Figures used here: the chance of the upper wall, of the lower wall, and the expected steps.
constexpr int UP = chance_of(Stop::goal);
constexpr int DOWN = chance_of(Stop::floor);
constexpr int STEPS = SPINS;

// Positions 1 .. walls - 1 of a walk that goes up with P and down with Q,
// numbered from the start at 1, so the search meets each as a new pivot.
std::vector<TransientState> walk(int walls) {
    std::vector<TransientState> states(static_cast<std::size_t>(walls - 1));
    for (int at = 1; at < walls; ++at) {
        TransientState& s = states[static_cast<std::size_t>(at - 1)];
        s.base[STEPS] = 1;
        if (at + 1 == walls) {
            s.base[UP] += P;
        } else {
            s.next[0] = at;  // position at + 1
            s.weight[0] = P;
        }
        if (at == 1) {
            s.base[DOWN] += Q;
        } else {
            s.next[1] = at - 2;  // position at - 1
            s.weight[1] = Q;
        }
    }
    return states;
}

// Gambler's ruin from position 1: the chance of the upper wall, and the expected steps.
double up_from_one(int walls) {
    const double r = Q / P;
    return (1 - r) / (1 - std::pow(r, walls));
}
double steps_from_one(int walls) { return 1 / (Q - P) - walls / (Q - P) * up_from_one(walls); }

void expect_near(double got, double want, double relative, const char* what) {
    EXPECT_NEAR(got, want, relative * std::max(1.0, std::fabs(want))) << what;
}

TEST(ChainSolver, AStateThatReturnsToItself) {
    // A won stake of 0 stays; a loss ends the session.
    std::vector<TransientState> states(1);
    states[0].next[0] = 0;
    states[0].weight[0] = P;
    states[0].base[DOWN] = Q;
    states[0].base[STEPS] = 1;
    const Figures x = solve_chain(states)[0];
    expect_near(x[DOWN], 1, 1e-15, "down");
    expect_near(x[STEPS], 1 / Q, 1e-15, "steps");
}

TEST(ChainSolver, DenseSystemAndSweepsAgreeOnAWalk) {
    constexpr int WALLS = 20;
    const std::vector<TransientState> states = walk(WALLS);
    const Figures dense = solve_chain(states, {.max_pivots = WALLS})[0];
    const Figures swept = solve_chain(states, {.max_pivots = 0})[0];
    expect_near(dense[UP], up_from_one(WALLS), 1e-13, "dense: up");
    expect_near(dense[DOWN], 1 - up_from_one(WALLS), 1e-13, "dense: down");
    expect_near(dense[STEPS], steps_from_one(WALLS), 1e-13, "dense: steps");
    for (int f : {UP, DOWN, STEPS}) expect_near(swept[f], dense[f], 1e-11, "sweeps against the dense system");
}

TEST(BandSystem, AgreesWithTheChainOnBoldStakesWithinAMaximum) {
    // Balances 1 .. 99 staking min(x, 100 - x, 7): jumps of every width up to the band.
    constexpr int TARGET = 100, MOST = 7;
    std::vector<TransientState> chain(TARGET - 1);
    BandSystem<FIGURES> band(TARGET - 1, MOST);
    for (int x = 1; x < TARGET; ++x) {
        const int s = std::min({x, TARGET - x, MOST});
        const auto i = static_cast<std::size_t>(x - 1);
        TransientState& t = chain[i];
        t.base[STEPS] = 1;
        band.at(i, i) = 1;
        const int to[2] = {x + s, x - s};
        const double weight[2] = {P, Q};
        for (int e = 0; e < 2; ++e) {
            if (to[e] == TARGET || to[e] == 0) {
                t.base[to[e] == TARGET ? UP : DOWN] += weight[e];
                continue;
            }
            t.next[e] = to[e] - 1;
            t.weight[e] = weight[e];
            band.at(i, static_cast<std::size_t>(to[e] - 1)) -= weight[e];
        }
        band.rhs(i) = t.base;
    }
    const std::vector<Figures> swept = solve_chain(chain);
    const BackgroundWork work(nullptr);
    const std::vector<Figures>& direct = band.solve(work);
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (int f : {UP, DOWN, STEPS}) expect_near(direct[i][f], swept[i][f], 1e-11, "band against the chain");
}

TEST(ChainSolver, SweepsThatDoNotSettleRaise) {
    // Thrown as a C++ error, since the solver runs without the GIL; the module's boundary makes it a RuntimeError.
    const std::vector<TransientState> states = walk(20);
    try {
        solve_chain(states, {.max_pivots = 0, .max_sweeps = 5});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the exact odds did not converge within 5 sweeps: no figures are given");
    }
}

}  // namespace
}  // namespace varnel::analysis
