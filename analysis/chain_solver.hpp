// The expected figures of an absorbing Markov chain: for each transient state
// i, x_i = base_i + sum over its edges of weight * x_next. States are taken
// one strongly connected component at a time, successors first. Within a
// component, a depth-first search names the states its cycles return to (the
// targets of its back edges); every other state's figures are an affine
// function of theirs, and a small dense system gives them exactly. Components
// whose cycles return to too many states are solved by Gauss-Seidel sweeps.
#pragma once
#include <array>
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

// Throws pyglue::PyErrOccurred when a signal handler raised.
std::vector<Figures> solve_chain(const std::vector<TransientState>& states);

}  // namespace varnel::analysis
