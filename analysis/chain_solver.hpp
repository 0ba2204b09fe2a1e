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

namespace varnel::analysis {

inline constexpr int FIGURES = 7;
using Figures = std::array<double, FIGURES>;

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

// Throws pyglue::PyErrOccurred when a signal handler raised, and with a
// RuntimeError when the sweeps of a component do not settle within `limits`.
std::vector<Figures> solve_chain(const std::vector<TransientState>& states, const SolverLimits& limits = {});

}  // namespace varnel::analysis
