/*
 * Computes a chain's expected figures by cutting its graph into strongly connected components and
 * solving these one after another into a single result array. The order makes this work: when a
 * component's turn comes, each edge leaving it leads to a state whose figures are already final. A
 * lone state without a self-edge takes one substitution, while a component with a cycle goes to
 * elimination over a few pivot states or, with too many pivots, to repeated sweeps. The solver
 * shares the result array and a node-to-local-index map with its caller, and that map must hold
 * only the component in hand.
 */
#include "analysis/chain_solver.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

namespace varnel::analysis {

namespace {

// Marks three absences: a state not yet visited, a node outside the current component, and a state
// that is no pivot. State numbers are kept in 32 bits, so this value can never be a real one.
constexpr std::uint32_t NONE = UINT32_MAX;

// Every few thousand steps of work, a look at whether the work was cancelled.
class Looks {
public:
    explicit Looks(const BackgroundWork* work) : work_(work) {}
    void step() {
        // One counter runs through the component search and the solving, so many small components
        // still add up to a look. A null `work` means the solve cannot be cancelled.
        if (++steps_ % 4096 == 0 && work_ != nullptr) work_->stop_if_cancelled();
    }

private:
    const BackgroundWork* work_;
    std::size_t steps_ = 0;
};

// Strongly connected components, successors' components first (Tarjan, without
// recursion): their states one after another, and where each component ends.
struct Components {
    std::vector<std::uint32_t> states;
    std::vector<std::size_t> ends;
};

// The explicit frames replace recursion, so a long chain cannot exhaust the call stack. With edges
// 0 to 1, 1 to 0 and 1 to 2, state 2 closes first, then 1 and 0 together: states is {2, 1, 0} and
// ends is {1, 3}.
Components components(const std::vector<TransientState>& states, Looks& looks) {
    const std::size_t n = states.size();
    std::vector<std::uint32_t> index(n, NONE), low(n, 0);
    std::vector<bool> on_stack(n, false);
    std::vector<std::uint32_t> stack;
    Components out;
    out.states.reserve(n);
    struct Frame {
        std::uint32_t node;
        int edge;
    };
    std::vector<Frame> frames;
    std::uint32_t counter = 0;
    for (std::uint32_t root = 0; root < n; ++root) {
        if (index[root] != NONE) continue;
        frames.push_back({root, 0});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!frames.empty()) {
            Frame& f = frames.back();
            const TransientState& s = states[f.node];
            if (f.edge < 2) {
                // The edge counter moves on before a child is pushed, so the frame resumes at its
                // next edge. The push may reallocate `frames` and leave `f` dangling, hence
                // nothing touches `f` after it.
                const std::int64_t next = s.next[f.edge++];
                if (next < 0) continue;
                const auto t = static_cast<std::uint32_t>(next);
                if (index[t] == NONE) {
                    index[t] = low[t] = counter++;
                    stack.push_back(t);
                    on_stack[t] = true;
                    frames.push_back({t, 0});
                } else if (on_stack[t]) {
                    // Only states still on the stack count: an edge into a component already
                    // closed must not lower `low`, or two separate components would be merged.
                    low[f.node] = std::min(low[f.node], index[t]);
                }
                continue;
            }
            // Copied out because the pop ends the life of what `f` refers to.
            const std::uint32_t v = f.node;
            frames.pop_back();
            if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
            // Nothing reachable from v leads to an older open state, so v and all that lies above
            // it on the stack form one component.
            if (low[v] == index[v]) {
                std::uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[w] = false;
                    out.states.push_back(w);
                } while (w != v);
                out.ends.push_back(out.states.size());
            }
            looks.step();
        }
    }
    return out;
}

// x = A^-1 b for the k right-hand sides in `rhs` (Gaussian elimination with partial pivoting).
void solve_dense(std::vector<double>& a, std::size_t k, std::vector<Figures>& rhs) {
    for (std::size_t col = 0; col < k; ++col) {
        std::size_t best = col;
        for (std::size_t r = col + 1; r < k; ++r)
            if (std::fabs(a[r * k + col]) > std::fabs(a[best * k + col])) best = r;
        if (best != col) {
            for (std::size_t c = 0; c < k; ++c) std::swap(a[col * k + c], a[best * k + c]);
            std::swap(rhs[col], rhs[best]);
        }
        for (std::size_t r = col + 1; r < k; ++r) {
            const double factor = a[r * k + col] / a[col * k + col];
            if (factor == 0) continue;
            for (std::size_t c = col; c < k; ++c) a[r * k + c] -= factor * a[col * k + c];
            for (int f = 0; f < FIGURES; ++f) rhs[r][f] -= factor * rhs[col][f];
        }
    }
    // Back substitution from the last row up. The decrement sits in the test because the index is
    // unsigned and could not go below zero to end the loop.
    for (std::size_t col = k; col-- > 0;) {
        for (std::size_t c = col + 1; c < k; ++c)
            for (int f = 0; f < FIGURES; ++f) rhs[col][f] -= a[col * k + c] * rhs[c][f];
        for (int f = 0; f < FIGURES; ++f) rhs[col][f] /= a[col * k + col];
    }
}

class ComponentSolver {
public:
    ComponentSolver(const std::vector<TransientState>& states, std::vector<Figures>& x,
                    std::vector<std::uint32_t>& local, const SolverLimits& limits, Looks& looks)
        : states_(states), x_(x), local_(local), limits_(limits), looks_(looks) {}

    // A state on no cycle: its successors are known.
    void solve_single(std::uint32_t node) {
        // A missing edge adds nothing here: whatever ending there is worth must already be in
        // `base`.
        const TransientState& s = states_[node];
        Figures v = s.base;
        for (int e = 0; e < 2; ++e)
            if (s.next[e] >= 0)
                for (int f = 0; f < FIGURES; ++f) v[f] += s.weight[e] * x_[static_cast<std::size_t>(s.next[e])][f];
        x_[node] = v;
    }

    void solve(const std::vector<std::uint32_t>& component) {
        // The map has to be filled before the search, since `inside` reads it, and cleared at the
        // end, or the next component would take these finished states for its own unknowns.
        for (std::uint32_t i = 0; i < component.size(); ++i) local_[component[i]] = i;
        order_and_pivots(component);
        if (pivots_.size() <= limits_.max_pivots)
            solve_by_pivots(component);
        else
            solve_by_sweeps();
        for (std::uint32_t node : component) local_[node] = NONE;
    }

private:
    bool inside(std::int64_t next) const { return next >= 0 && local_[static_cast<std::size_t>(next)] != NONE; }

    // Depth-first postorder of the component; the targets of back edges are its pivots.
    void order_and_pivots(const std::vector<std::uint32_t>& component) {
        const std::size_t m = component.size();
        postorder_.clear();
        pivots_.clear();
        pivot_of_.assign(m, NONE);
        std::vector<std::uint8_t> mark(m, 0);  // 0 new, 1 on the path, 2 done
        struct Frame {
            std::uint32_t node;
            int edge;
        };
        // Any starting state will do, as every state of a strongly connected component can be
        // reached from any other.
        std::vector<Frame> frames{{component[0], 0}};
        mark[0] = 1;
        while (!frames.empty()) {
            Frame& f = frames.back();
            const TransientState& s = states_[f.node];
            if (f.edge < 2) {
                const std::int64_t next = s.next[f.edge++];
                if (!inside(next)) continue;
                const std::uint32_t t = local_[static_cast<std::size_t>(next)];
                if (mark[t] == 0) {
                    mark[t] = 1;
                    frames.push_back({static_cast<std::uint32_t>(next), 0});
                } else if (mark[t] == 1 && pivot_of_[t] == NONE) {
                    pivot_of_[t] = static_cast<std::uint32_t>(pivots_.size());
                    pivots_.push_back(static_cast<std::uint32_t>(next));
                }
                continue;
            }
            mark[local_[f.node]] = 2;
            postorder_.push_back(f.node);
            frames.pop_back();
        }
    }

    // Each state as a + B * x(pivots), in postorder; then the pivots' own rows.
    void solve_by_pivots(const std::vector<std::uint32_t>& component) {
        // At least 1, because a component that gets here has a cycle and so a back edge. The rows
        // of `b` are therefore never empty.
        const std::size_t k = pivots_.size();
        const std::size_t m = component.size();
        std::vector<Figures> a(m);
        std::vector<double> b(m * k, 0.0);
        for (std::uint32_t node : postorder_) {
            const std::uint32_t i = local_[node];
            const TransientState& s = states_[node];
            a[i] = s.base;
            double* bi = &b[i * k];
            for (int e = 0; e < 2; ++e) {
                const std::int64_t next = s.next[e];
                if (next < 0) continue;
                const double w = s.weight[e];
                // An edge out of the component is a known amount and goes into the constant part.
                if (!inside(next)) {
                    for (int f = 0; f < FIGURES; ++f) a[i][f] += w * x_[static_cast<std::size_t>(next)][f];
                    continue;
                }
                const std::uint32_t t = local_[static_cast<std::size_t>(next)];
                if (pivot_of_[t] != NONE) {
                    // Added rather than assigned, as both edges may lead to the same pivot.
                    bi[pivot_of_[t]] += w;
                } else {
                    // Row t is ready: apart from edges to pivots, each inner edge leads to a state
                    // earlier in the postorder.
                    for (int f = 0; f < FIGURES; ++f) a[i][f] += w * a[t][f];
                    for (std::size_t p = 0; p < k; ++p) bi[p] += w * b[t * k + p];
                }
            }
            looks_.step();
        }
        // x_P = a_P + B_PP x_P  =>  (I - B_PP) x_P = a_P
        std::vector<double> system(k * k);
        std::vector<Figures> rhs(k);
        for (std::size_t r = 0; r < k; ++r) {
            const std::uint32_t i = local_[pivots_[r]];
            // For a single state with base 1 that returns to itself with weight 0.5, a is 1 and B
            // is 0.5, so the system reads 0.5 x = 1 and x is 2.
            for (std::size_t c = 0; c < k; ++c) system[r * k + c] = (r == c ? 1.0 : 0.0) - b[i * k + c];
            rhs[r] = a[i];
        }
        solve_dense(system, k, rhs);
        for (std::uint32_t node : component) {
            const std::uint32_t i = local_[node];
            Figures v = a[i];
            for (std::size_t p = 0; p < k; ++p)
                for (int f = 0; f < FIGURES; ++f) v[f] += b[i * k + p] * rhs[p][f];
            x_[node] = v;
        }
    }

    // Sweeps in postorder until no figure moves by more than a few ulps.
    void solve_by_sweeps() {
        for (long sweep = 1;; ++sweep) {
            double change = 0;
            // Values are replaced as the sweep goes, so later states in the postorder already use
            // this sweep's figures; only back edges read the previous sweep's. States outside the
            // component stay fixed throughout.
            for (std::uint32_t node : postorder_) {
                const TransientState& s = states_[node];
                Figures v = s.base;
                for (int e = 0; e < 2; ++e)
                    if (s.next[e] >= 0)
                        for (int f = 0; f < FIGURES; ++f)
                            v[f] += s.weight[e] * x_[static_cast<std::size_t>(s.next[e])][f];
                for (int f = 0; f < FIGURES; ++f)
                    change = std::max(change, std::fabs(v[f] - x_[node][f]) / std::max(1.0, std::fabs(v[f])));
                x_[node] = v;
                looks_.step();
            }
            // Tested before the limit, so a component that settles on the very last permitted
            // sweep still gives its figures.
            if (change < 1e-14) return;
            if (sweep >= limits_.max_sweeps) {
                char message[96];
                std::snprintf(message, sizeof message,
                              "the exact odds did not converge within %ld sweeps: no figures are given",
                              limits_.max_sweeps);
                throw std::runtime_error(message);
            }
        }
    }

    const std::vector<TransientState>& states_;
    std::vector<Figures>& x_;
    std::vector<std::uint32_t>& local_;  // node -> index in the current component, or NONE
    const SolverLimits& limits_;
    Looks& looks_;
    // These three are refilled for each component by `order_and_pivots`, which must run before
    // either way of solving.
    std::vector<std::uint32_t> postorder_;
    std::vector<std::uint32_t> pivots_;
    std::vector<std::uint32_t> pivot_of_;  // local index -> pivot number, or NONE
};

}  // namespace

std::vector<Figures> solve_chain(const std::vector<TransientState>& states, const SolverLimits& limits,
                                 const BackgroundWork* work) {
    Looks looks(work);
    // Starts at zero, which is also the first guess of the sweeps. Results keep the order of
    // `states`, and an empty chain gives an empty vector.
    std::vector<Figures> x(states.size());
    std::vector<std::uint32_t> local(states.size(), NONE);
    ComponentSolver solver(states, x, local, limits, looks);
    const Components all = components(states, looks);
    std::vector<std::uint32_t> component;
    std::size_t begin = 0;
    for (const std::size_t end : all.ends) {
        const std::uint32_t first = all.states[begin];
        const TransientState& s = states[first];
        // A component of one state may still be a cycle through a self-edge; its figures then
        // depend on themselves and cannot be had by plain substitution.
        if (end - begin == 1 && s.next[0] != first && s.next[1] != first) {
            solver.solve_single(first);
        } else {
            component.assign(all.states.begin() + static_cast<std::ptrdiff_t>(begin),
                             all.states.begin() + static_cast<std::ptrdiff_t>(end));
            solver.solve(component);
        }
        begin = end;
    }
    return x;
}

}  // namespace varnel::analysis
