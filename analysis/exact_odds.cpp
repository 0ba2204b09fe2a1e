/*
 * Computes a setting's exact odds in two phases: explore() plays on from each state reached,
 * breadth first from the start, and solve() works the values back from the ends of sessions to
 * that start. A state's index is the same in states_, nodes_, the edges and the values. solve()
 * needs an explore() that returned true, since only then does every edge lead to a state with a
 * node. Both may poll Python's signals, so the caller must hold the GIL.
 */
#include "analysis/exact_odds.hpp"

#include <Python.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "analysis/native_table.hpp"
#include "pyglue/error.hpp"

namespace varnel::analysis {

namespace {

constexpr double P_WIN = 18.0 / 37.0;
constexpr double P_LOSS = 19.0 / 37.0;

using Progression = StakeProgression<NativeMoney>;
using State = Progression::State;

// What a session is worth from one state on: the probability of each stop,
// the expected final balance and the expected number of spins.
struct Value {
    std::array<double, 4> stop{};  // indexed by Stop
    double final_balance = 0;
    double spins = 0;
};

// Zero spins: the stake that led to this stop is counted by evaluate() in the state it was placed
// from.
Value absorbed(Stop stop, double balance) {
    Value v;
    v.stop[static_cast<int>(stop)] = 1;
    v.final_balance = balance;
    return v;
}

// States with equal keys are one state of the chain. Balances are compared as bits, so two that
// differ in the last place stay apart.
struct Key {
    std::uint64_t balance;
    std::uint64_t peak;
    std::uint64_t step;
    std::int64_t cycle;
    bool operator==(const Key&) const = default;
};
struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = k.balance * 0x9e3779b97f4a7c15ull;
        h ^= (k.peak + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2));
        h ^= (k.step * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2));
        h ^= (static_cast<std::uint64_t>(k.cycle) * 0x165667b19e3779f9ull + (h << 6) + (h >> 2));
        return static_cast<std::size_t>(h);
    }
};

Key key_of(const State& s) {
    // +0.0 and -0.0 are one balance.
    return {std::bit_cast<std::uint64_t>(s.balance + 0.0), std::bit_cast<std::uint64_t>(s.last_peak + 0.0),
            s.step_idx, s.cycle_mult};
}

// One way out of a state: to another state, or to the end of the session.
struct Edge {
    std::int64_t next = -1;  // state index, or -1 when the session ends
    Stop stop = Stop::goal;
    double final_balance = 0;
};

struct Node {
    bool stops_before_stake = false;
    Stop stop = Stop::goal;
    double balance = 0;
    std::array<Edge, 2> edges;  // win, loss
};

class Chain {
public:
    Chain(const Setting& setting, std::size_t max_states)
        : setting_(setting), limits_(limits_of(setting)), progression_(progression_of(setting)),
          max_states_(max_states) {}

    // False when the chain outgrows `max_states`.
    bool explore() {
        if (!add(progression_.state())) return false;
        // states_ grows while this loop walks it, so it ends once no state leads to a new one.
        // Each pass pushes one node or gives up, which keeps nodes_[i] the node of states_[i].
        for (std::size_t i = 0; i < states_.size(); ++i) {
            if ((i & 0xfff) == 0xfff && PyErr_CheckSignals() < 0) throw pyglue::PyErrOccurred{};
            Node node;
            // A copy, since add() may move the storage of states_ while this state is still in
            // use.
            const State from = states_[i];
            progression_.restore(from);
            const double stake = progression_.next_stake();
            const auto stop = limits_.stop_before_stake(
                from.balance, stake, [&](double s) { return within_table_max(s, setting_.table_max); });
            if (stop) {
                node.stops_before_stake = true;
                node.stop = *stop;
                node.balance = from.balance;
            } else {
                // One progression_ is the scratch for every state: each branch restores it first,
                // or the loss would be played from the balance the win left.
                for (int won = 1; won >= 0; --won) {
                    progression_.restore(from);
                    progression_.debit_stake(stake);
                    if (won)
                        progression_.settle_win(stake);
                    else
                        progression_.settle_loss();
                    Edge& edge = node.edges[won ? 0 : 1];
                    const auto after = limits_.stop_after_result(progression_.balance());
                    if (after) {
                        edge.stop = *after;
                        edge.final_balance = progression_.balance();
                    } else {
                        // The state may be a known one, even one that led here: that closes a
                        // cycle, which solve() leaves to sweep_cycles().
                        const auto found = index_.find(key_of(progression_.state()));
                        if (found != index_.end()) {
                            edge.next = static_cast<std::int64_t>(found->second);
                        } else {
                            edge.next = static_cast<std::int64_t>(states_.size());
                            if (!add(progression_.state())) return false;
                        }
                    }
                }
            }
            nodes_.push_back(node);
        }
        return true;
    }

    // Successors first where the chain allows (exact in one pass when it has
    // no cycles), then Gauss-Seidel sweeps over the states left in cycles.
    Odds solve() {
        const std::size_t n = nodes_.size();
        std::vector<Value> values(n);
        std::vector<std::uint8_t> pending(n, 0);
        // Predecessor lists packed into one array: those of state i lie in preds from
        // pred_start[i] up to pred_start[i + 1]. Counts go in one place up so that the running sum
        // turns them into starts: with 2, 0 and 1 predecessors for three states, 0,2,0,1 becomes
        // 0,2,2,3.
        std::vector<std::uint32_t> pred_start(n + 1, 0);
        for (const Node& node : nodes_)
            for (const Edge& e : node.edges)
                if (!node.stops_before_stake && e.next >= 0) ++pred_start[static_cast<std::size_t>(e.next) + 1];
        for (std::size_t i = 0; i < n; ++i) pred_start[i + 1] += pred_start[i];
        std::vector<std::uint32_t> preds(pred_start[n]);
        {
            std::vector<std::uint32_t> fill(pred_start.begin(), pred_start.end() - 1);
            for (std::size_t i = 0; i < n; ++i) {
                const Node& node = nodes_[i];
                if (node.stops_before_stake) continue;
                for (const Edge& e : node.edges) {
                    if (e.next < 0) continue;
                    preds[fill[static_cast<std::size_t>(e.next)]++] = static_cast<std::uint32_t>(i);
                    // Counted per edge: a state whose win and loss lead to the same successor
                    // waits for 2, and is listed twice there, so that successor takes both off.
                    ++pending[i];
                }
            }
        }
        std::vector<std::uint32_t> ready;
        for (std::size_t i = 0; i < n; ++i)
            if (pending[i] == 0) ready.push_back(static_cast<std::uint32_t>(i));
        std::vector<bool> done(n, false);
        std::size_t solved = 0;
        while (!ready.empty()) {
            const std::uint32_t i = ready.back();
            ready.pop_back();
            values[i] = evaluate(i, values);
            done[i] = true;
            ++solved;
            for (std::uint32_t k = pred_start[i]; k < pred_start[i + 1]; ++k)
                if (--pending[preds[k]] == 0) ready.push_back(preds[k]);
        }
        // What is left lies on a cycle or leads into one, so its count never came down to 0. The
        // states already done keep their values and serve the sweeps as fixed ends.
        if (solved < n) sweep_cycles(values, done);

        const Value& start = values[0];
        Odds odds;
        odds.p_goal = start.stop[static_cast<int>(Stop::goal)];
        odds.p_loss_limit = start.stop[static_cast<int>(Stop::loss_limit)];
        odds.p_table_max = start.stop[static_cast<int>(Stop::table_max)];
        odds.p_floor = start.stop[static_cast<int>(Stop::floor)];
        odds.expected_net = start.final_balance - limits_.initial_balance;
        odds.expected_spins = start.spins;
        odds.states = n;
        return odds;
    }

private:
    bool add(const State& s) {
        // Tested before anything is stored: a chain of exactly max_states fits, and with
        // max_states 0 even the start is refused.
        if (states_.size() >= max_states_) return false;
        index_.emplace(key_of(s), states_.size());
        states_.push_back(s);
        return true;
    }

    // One step of the expectation from the successors' current values, final only if theirs are.
    // Where a win ends the session and a loss leads to a state worth 1 spin, spins is 19/37 * 1 +
    // 1, about 1.51.
    Value evaluate(std::size_t i, const std::vector<Value>& values) const {
        const Node& node = nodes_[i];
        if (node.stops_before_stake) return absorbed(node.stop, node.balance);
        Value v;
        const double weights[2] = {P_WIN, P_LOSS};
        for (int k = 0; k < 2; ++k) {
            const Edge& e = node.edges[k];
            const Value then = e.next >= 0 ? values[static_cast<std::size_t>(e.next)] : absorbed(e.stop, e.final_balance);
            for (int s = 0; s < 4; ++s) v.stop[s] += weights[k] * then.stop[s];
            v.final_balance += weights[k] * then.final_balance;
            v.spins += weights[k] * then.spins;
        }
        v.spins += 1;
        return v;
    }

    // Sweeps until a sweep changes no figure by more than a few ulps.
    void sweep_cycles(std::vector<Value>& values, const std::vector<bool>& done) const {
        std::vector<std::size_t> left;
        // Latest found first: a state first found from another has the higher index, so its new
        // value is there for that predecessor in the same sweep.
        for (std::size_t i = nodes_.size(); i-- > 0;)
            if (!done[i]) left.push_back(i);
        for (long sweep = 0;; ++sweep) {
            if ((sweep & 63) == 63 && PyErr_CheckSignals() < 0) throw pyglue::PyErrOccurred{};
            double change = 0;
            for (std::size_t i : left) {
                const Value v = evaluate(i, values);
                const Value& old = values[i];
                for (int s = 0; s < 4; ++s) change = std::max(change, std::fabs(v.stop[s] - old.stop[s]));
                // Balance and spins are compared relative to their size, but to no less than 1, so
                // a figure near 0 cannot hold the sweeps up.
                change = std::max(change, std::fabs(v.final_balance - old.final_balance) /
                                              std::max(1.0, std::fabs(v.final_balance)));
                change = std::max(change, std::fabs(v.spins - old.spins) / std::max(1.0, v.spins));
                // Written in place, so the states after it in this sweep already use it. old
                // refers to this same slot, so the comparisons have to come first.
                values[i] = v;
            }
            // A few ulps of a figure near 1, or a sweep count no useful chain needs.
            if (change < 1e-14 || sweep > 10000000) return;
        }
    }

    const Setting& setting_;
    Limits<double> limits_;
    Progression progression_;
    std::size_t max_states_;
    std::vector<State> states_;
    std::unordered_map<Key, std::size_t, KeyHash> index_;
    std::vector<Node> nodes_;
};

}  // namespace

std::optional<Odds> exact_odds(const Setting& setting, std::size_t max_states) {
    Chain chain(setting, max_states);
    if (!chain.explore()) return std::nullopt;
    return chain.solve();
}

}  // namespace varnel::analysis
