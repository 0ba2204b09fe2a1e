/*
 * Finds the law of a session by listing the distinct states reachable from its start and treating
 * them as a Markov chain. Chain::explore() plays both results of a stake from each state in turn,
 * using StateIndex to recognise states met before, and records the ways out as nodes. It must
 * return true before solve() or survival() is called, since both read those nodes. solve() turns
 * them into one linear system for the stop chances and expectations, while survival() pushes
 * probability through them spin by spin.
 */
#include "analysis/general_chain.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "analysis/chain_solver.hpp"
#include "analysis/even_chance.hpp"
#include "analysis/native_table.hpp"

namespace varnel::analysis {

namespace {

using Progression = StakeProgression<NativeMoney>;
using State = Progression::State;

Figures absorbed(Stop stop, double net) {
    Figures f{};
    f[chance_of(stop)] = 1;
    f[NET] = net;
    return f;
}

// Amounts are held as the bits of their doubles, so equality and hash agree exactly; balances that
// differ in the last bit are two states.
struct Key {
    std::uint64_t balance;
    std::uint64_t peak;
    std::uint64_t step;
    std::int64_t cycle;
    bool operator==(const Key&) const = default;
};
// Whole-number doubles end in many zero bits, and multiplying cannot carry high bits downwards.
// The right shifts bring them into the low bits, which are the ones the slot mask picks.
std::uint64_t hash_of(const Key& k) noexcept {
    std::uint64_t h = k.balance * 0x9e3779b97f4a7c15ull;
    h ^= (k.peak + 0x632be59bd9b4e019ull + (h << 6) + (h >> 2));
    h ^= (k.step * 0xc2b2ae3d27d4eb4full + (h << 6) + (h >> 2));
    h ^= (static_cast<std::uint64_t>(k.cycle) * 0x165667b19e3779f9ull + (h << 6) + (h >> 2));
    return h ^ (h >> 29);
}

// The states met so far, found by key: open addressing whose slots hold state
// numbers, so the index costs four bytes a slot beside the keys themselves.
class StateIndex {
public:
    static constexpr std::uint32_t EMPTY = UINT32_MAX;

    // The number of the state with `key`, or EMPTY after taking `key` as state number keys.size().
    std::uint32_t find_or_insert(const Key& key) {
        // Keeps at most half the slots filled, so a probe always ends at an empty one. With 1024
        // slots, 512 keys fit and the next call doubles the table.
        if ((keys_.size() + 1) * 2 > slots_.size()) grow();
        for (std::size_t at = hash_of(key) & mask_;; at = (at + 1) & mask_) {
            const std::uint32_t state = slots_[at];
            if (state == EMPTY) {
                slots_[at] = static_cast<std::uint32_t>(keys_.size());
                keys_.push_back(key);
                return EMPTY;
            }
            if (keys_[state] == key) return state;
        }
    }

private:
    void grow() {
        const std::size_t capacity = slots_.empty() ? 1024 : slots_.size() * 2;
        slots_.assign(capacity, EMPTY);
        mask_ = capacity - 1;
        // The slots are rebuilt from the keys in number order. The keys are distinct, so no
        // comparison is needed, and state numbers stay the same.
        for (std::uint32_t state = 0; state < keys_.size(); ++state) {
            std::size_t at = hash_of(keys_[state]) & mask_;
            while (slots_[at] != EMPTY) at = (at + 1) & mask_;
            slots_[at] = state;
        }
    }

    std::vector<Key> keys_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

// Adding 0.0 turns -0.0 into +0.0 and changes no other amount; without it, their differing bits
// would make two states.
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

// Where stops_before_stake is set, only stop and balance count and the edges keep their defaults;
// otherwise stake and edges count.
struct Node {
    bool stops_before_stake = false;
    Stop stop = Stop::goal;
    double balance = 0;
    double stake = 0;
    std::array<Edge, 2> edges;  // win, loss
};

class Chain {
public:
    Chain(const Setting& setting, std::size_t max_states, const BackgroundWork& work)
        : setting_(setting), limits_(limits_of(setting)), progression_(progression_of(setting)),
          max_states_(max_states), work_(work) {}

    // False when the chain outgrows `max_states`.
    bool explore() {
        std::int64_t start = 0;
        if (!add(progression_.state(), start)) return false;
        // The list grows while it is walked, which makes it the queue of a breadth-first search.
        // One node is appended per state, so nodes_[i] describes states_[i].
        for (std::size_t i = 0; i < states_.size(); ++i) {
            if ((i & 0xfff) == 0xfff) work_.stop_if_cancelled();
            Node node;
            // A copy, because add() may reallocate states_ while this state is still needed for
            // the second result.
            const State from = states_[i];
            progression_.restore(from);
            const double stake = progression_.next_stake();
            node.stake = stake;
            const auto stop = limits_.stop_before_stake(
                from.balance, stake, [&](double s) { return within_table_max(s, setting_.table_max); });
            if (stop) {
                node.stops_before_stake = true;
                node.stop = *stop;
                node.balance = from.balance;
            } else {
                for (int won = 1; won >= 0; --won) {
                    // Playing the win moved the progression on, so the loss has to start again
                    // from the same state.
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
                        if (!add(progression_.state(), edge.next)) return false;
                    }
                }
            }
            nodes_.push_back(node);
        }
        return true;
    }

    // The chain's figures from its start: the probability of each stop, the
    // expected net result, spins and total staked.
    SessionLaw solve() const {
        const double start_balance = limits_.initial_balance;
        std::vector<TransientState> chain(nodes_.size());
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& node = nodes_[i];
            TransientState& t = chain[i];
            if (node.stops_before_stake) {
                // The session ends here without a stake, so spins and staked stay 0 and there is
                // no successor.
                t.base = absorbed(node.stop, node.balance - start_balance);
                continue;
            }
            // The base holds what this one spin adds; what follows comes through next and weight.
            t.base[SPINS] = 1;
            t.base[STAKED] = node.stake;
            const double weights[2] = {P_WIN, P_LOSS};
            for (int k = 0; k < 2; ++k) {
                const Edge& e = node.edges[k];
                if (e.next >= 0) {
                    t.next[k] = e.next;
                    t.weight[k] = weights[k];
                } else {
                    const Figures end = absorbed(e.stop, e.final_balance - start_balance);
                    // An ending is folded into the base by its chance. From a start of 100, a win
                    // that ends at 110 adds P_WIN to its stop's chance and 10 * P_WIN to the net.
                    for (int f = 0; f < FIGURES; ++f) t.base[f] += weights[k] * end[f];
                }
            }
        }
        // Entry 0 is the start, the first state explore() adds.
        const Figures start = solve_chain(chain, {}, &work_)[0];
        SessionLaw law;
        for (const Stop stop : {Stop::goal, Stop::loss_limit, Stop::table_max, Stop::floor})
            law.p_stop[static_cast<int>(stop)] = start[chance_of(stop)];
        law.expected_net = start[NET];
        law.expected_spins = start[SPINS];
        law.expected_staked = start[STAKED];
        law.states = nodes_.size();
        return law;
    }

    // The chance that a session places more than n stakes, for each n of
    // SPINS_LADDER, spin by spin: the mass of the states that will stake again
    // after n spins. Nothing when that takes more than `most_work` state-spins.
    std::optional<SpinsLadder> survival(double most_work) const {
        std::vector<double> mass(nodes_.size(), 0.0), next(nodes_.size(), 0.0);
        mass[0] = 1.0;
        SpinsLadder ladder;
        double staking = 1, work = 0;
        // Ends only because SPINS_LADDER rises strictly: each n fills at most one rung.
        for (long long n = 0; ladder.size() < SPINS_LADDER.size(); ++n) {
            // Mass is only passed on or absorbed, so staking never rises. Once negligible, the
            // stepping stops and the remaining rungs get 0.
            if (staking >= NEGLIGIBLE_CHANCE) {
                staking = 0;
                for (std::size_t i = 0; i < nodes_.size(); ++i) {
                    const double m = mass[i];
                    if (m == 0.0) continue;
                    // Clearing as it goes leaves this vector all zero, ready to be the next spin's
                    // target after the swap.
                    mass[i] = 0.0;
                    const Node& node = nodes_[i];
                    if (node.stops_before_stake) continue;
                    staking += m;
                    if (node.edges[0].next >= 0) next[static_cast<std::size_t>(node.edges[0].next)] += P_WIN * m;
                    if (node.edges[1].next >= 0) next[static_cast<std::size_t>(node.edges[1].next)] += P_LOSS * m;
                }
                std::swap(mass, next);
                // Each spin costs a full pass, whatever mass is left: with 1,000 states and
                // most_work 5,000, the sixth pass gives up.
                work += static_cast<double>(nodes_.size());
                if (work > most_work) return std::nullopt;
                if ((n & 63) == 63) work_.stop_if_cancelled();
            }
            // `staking` is the chance of more than n stakes.
            if (n == SPINS_LADDER[ladder.size()]) ladder.emplace_back(n, staking < NEGLIGIBLE_CHANCE ? 0.0 : staking);
        }
        return ladder;
    }

private:
    // The number of state `s` in `number`, new or met before; false when a
    // new state would pass `max_states`.
    bool add(const State& s, std::int64_t& number) {
        const std::uint32_t found = index_.find_or_insert(key_of(s));
        if (found != StateIndex::EMPTY) {
            number = found;
            return true;
        }
        // The index has already taken the key by now, so its numbers no longer match states_.
        // After false, the chain must be dropped, as both callers do.
        if (states_.size() >= max_states_) return false;
        number = static_cast<std::int64_t>(states_.size());
        states_.push_back(s);
        return true;
    }

    // Held by reference, like work_, so both must outlive the chain.
    const Setting& setting_;
    Limits<double> limits_;
    Progression progression_;
    std::size_t max_states_;
    const BackgroundWork& work_;
    std::vector<State> states_;
    StateIndex index_;
    std::vector<Node> nodes_;
};

}  // namespace

std::optional<SessionLaw> solve_by_chain(const Setting& setting, std::size_t max_states, const BackgroundWork& work) {
    Chain chain(setting, max_states, work);
    if (!chain.explore()) return std::nullopt;
    return chain.solve();
}

// Explores the chain afresh. max_states bounds that part and most_work only the stepping after it;
// passing either gives nothing.
std::optional<SpinsLadder> spins_survival(const Setting& setting, std::size_t max_states, double most_work,
                                          const BackgroundWork& work) {
    Chain chain(setting, max_states, work);
    if (!chain.explore()) return std::nullopt;
    return chain.survival(most_work);
}

}  // namespace varnel::analysis
