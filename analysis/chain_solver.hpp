// The expected figures of an absorbing Markov chain: for each transient state
// i, x_i = base_i + sum over its edges of weight * x_next. States are taken
// one strongly connected component at a time, successors first. Within a
// component, a depth-first search names the states its cycles return to (the
// targets of its back edges); every other state's figures are an affine
// function of theirs, and a small dense system gives them exactly. Components
// whose cycles return to too many states are solved by Gauss-Seidel sweeps,
// which raise rather than give figures that have not settled.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/background_work.hpp"
#include "strategy/live/limits.hpp"

namespace varnel::analysis {

// The figures of a state, in one layout for every chain: the chance of each
// stop (at chance_of(stop)), then the expected net result, spins and total
// staked.
inline constexpr int NET = 4;
inline constexpr int SPINS = 5;
inline constexpr int STAKED = 6;
inline constexpr int FIGURES = 7;
using Figures = std::array<double, FIGURES>;
constexpr int chance_of(Stop stop) { return static_cast<int>(stop); }

struct TransientState {
    Figures base{};
    std::array<std::int64_t, 2> next{-1, -1};  // -1: no edge
    std::array<double, 2> weight{};
};

struct SolverLimits {
    // More return states than this and the dense system costs more than sweeping.
    std::size_t max_pivots = 32;
    // Sweeps that have not settled by then give no figures.
    long max_sweeps = 10'000'000;
};

// Runs on the caller's thread, as a piece of `work` when one is given: throws
// WorkCancelled once that is cancelled, and std::runtime_error when the sweeps
// of a component do not settle within `limits`. Touches no Python object.
std::vector<Figures> solve_chain(const std::vector<TransientState>& states, const SolverLimits& limits = {},
                                 const BackgroundWork* work = nullptr);

}  // namespace varnel::analysis
