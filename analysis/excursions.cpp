#include "analysis/excursions.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

#include "analysis/banded_system.hpp"
#include "analysis/equal_pairs.hpp"
#include "analysis/even_chance.hpp"
#include "analysis/last_where.hpp"
#include "analysis/multiplier_block.hpp"
#include "analysis/native_table.hpp"
#include "analysis/peak_combiner.hpp"

namespace varnel::analysis {

namespace {

// Multipliers tabled at most; a setting that needs more is work for sampling.
constexpr std::size_t MAX_LAYERS = 100'000;

using Rule = StakeProgression<CentsMoney>;

// The decomposition stands on these moves of the staking rule; they are asked
// of the rule itself, so a rule that moved otherwise would be refused here
// instead of being solved wrongly.
bool follows_excursion_shape(Rule& rule, std::size_t steps, std::int64_t peak) {
    for (std::size_t k = 0; k < steps; ++k) {
        rule.restore({peak, peak, k, 2});
        rule.settle_loss();
        const bool last = k + 1 == steps;
        if (rule.step_idx() != (last ? 0 : k + 1) || rule.cycle_mult() != (last ? 3 : 2)) return false;

        // A stake of 3 cents from 10 below the peak: lost, 13 below; won, 7 below, one step back.
        rule.restore({peak - 10, peak, k, 2});
        rule.debit_stake(3);
        if (rule.balance() != peak - 13) return false;
        rule.settle_win(3);
        if (rule.balance() != peak - 7 || rule.step_idx() != (k == 0 ? 0 : k - 1) || rule.cycle_mult() != 2)
            return false;

        // A win that ends on the peak starts again from the first step at multiplier 1.
        rule.restore({peak - 3, peak, k, 2});
        rule.debit_stake(3);
        rule.settle_win(3);
        if (rule.balance() != peak || rule.step_idx() != 0 || rule.cycle_mult() != 1 || rule.last_peak() != peak)
            return false;
    }
    return true;
}

// P_LOSS times v[0 .. count) into to[]. Every one is marked in marks[]: a
// mark only lets a pass look, and one that finds nothing books nothing.
inline void add_losses(double* __restrict to, std::uint8_t* __restrict marks, const double* __restrict v,
                       std::size_t count) {
    for (std::size_t j = 0; j < count; ++j) to[j] += P_LOSS * v[j];
    std::fill_n(marks, count, std::uint8_t{1});
}

// Where a state's mass goes once its visits are known: to its stop, or through
// its stake to an exit, a stop below the floor or the next multiplier. Moves
// within the multiplier are booked by the caller's solve. Raw pointers, taken
// afresh for each multiplier: no store then makes the compiler load them again.
struct Routes {
    double* exits;
    std::array<double*, 4> stopped;
    double* next_entry;  // the next multiplier's first step, by deficit
    std::uint8_t* next_marked;
    const std::int64_t* stake;
    std::size_t steps;
    std::int64_t next_offset;

    void send(std::int64_t d, std::size_t k, double v, const std::optional<Stop>& stops, bool loss_stops_here) const {
        if (stops) {
            stopped[static_cast<int>(*stops)][static_cast<std::size_t>(d)] += v;
            return;
        }
        const std::int64_t s = stake[k];
        if (s >= d) exits[static_cast<std::size_t>(s - d)] += P_WIN * v;
        if (loss_stops_here) {
            stopped[static_cast<int>(Stop::floor)][static_cast<std::size_t>(d + s)] += P_LOSS * v;
        } else if (k + 1 == steps) {
            hand_on(&d, 1, s, &v);
        }
    }
    // The losses of last-step states whose loss stays above the floor, on to the
    // next multiplier's first step: state j's land at deficit firsts[j] + shift
    // (a block hands on a row of them at once). In locals: a store of a mark may
    // alias anything, the fields included.
    void hand_on(const std::int64_t* firsts, std::size_t count, std::int64_t shift, const double* v) const {
        double* const to = next_entry;
        std::uint8_t* const marks = next_marked + next_offset;
        if (firsts[count - 1] - firsts[0] + 1 == static_cast<std::int64_t>(count)) {
            // Neighbouring deficits, as a block's residues mostly are: vector adds.
            const auto d = static_cast<std::size_t>(firsts[0] + shift);
            add_losses(to + d, marks + d, v, count);
            return;
        }
        for (std::size_t j = 0; j < count; ++j) {
            const auto d = static_cast<std::size_t>(firsts[j] + shift);
            to[d] += P_LOSS * v[j];
            marks[d] |= v[j] != 0.0 ? 1 : 0;
        }
    }
};

// The banded blocks' memory, kept by each worker from room to room: allocated
// afresh for each, its arrays cost page faults.
BlockScratch& worker_block_scratch() {
    thread_local BlockScratch scratch;
    return scratch;
}

}  // namespace


ExcursionSolver::ExcursionSolver(const Setting& setting, Limits<SessionCents> limits)
    : limits_(limits), start_(limits.initial_balance.cents),
      floor_(limits.initial_balance.cents - limits.max_loss.cents), steps_(setting.progression.size()) {}

Limits<SessionCents> ExcursionSolver::limits_of(const Setting& setting) {
    return {SessionCents::of(CentsMoney::round2(setting.balance)), SessionCents::of(CentsMoney::round2(setting.goal)),
            SessionCents::of(CentsMoney::round2(setting.loss_limit))};
}

std::optional<ExcursionSolver> ExcursionSolver::plan(const Setting& setting) {
    const Limits<SessionCents> limits = limits_of(setting);
    ExcursionSolver solver(setting, limits);
    if (!solver.table_stakes(setting)) return std::nullopt;
    const std::int64_t start = solver.start_;
    while (!limits.goal_reached(SessionCents::of(start + solver.peaks_ * solver.unit_))) ++solver.peaks_;
    // A state below peak j at step k of multiplier c places its stake s only when
    // deficit + s <= room_j = room_0 + j: at most room_0 + j + 1 - s deficits, summed
    // over the peaks in closed form.
    const double room0 = static_cast<double>(solver.room(start));
    const double peaks = static_cast<double>(solver.peaks_);
    for (std::size_t i = 0; i < solver.stake_.size(); ++i) {
        const double a = room0 + 1 - static_cast<double>(solver.stake_[i]);  // deficits at peak 0
        const double first = std::max(0.0, 1 - a);                           // the first peak with room for s
        if (first >= peaks) continue;
        const double states = (peaks - first) * (a + first + a + peaks - 1) / 2;
        solver.states_ += states;
        solver.work_ += states * solver.state_cost_[i / solver.steps_];
    }
    return solver;
}

bool ExcursionSolver::table_stakes(const Setting& setting) {
    const std::int64_t start = start_;
    Rule rule(CentsMoney{}, setting.base_unit, setting.progression, start);
    if (!follows_excursion_shape(rule, steps_, start)) return false;

    // No peak lies above the goal line (a cent more where the float sum of start
    // and goal lies above it), so no room is wider than this.
    const std::int64_t widest_room = std::max<std::int64_t>(start_ + limits_.goal.cents - floor_, 0);
    // Multipliers up to the one whose widest stake passes the widest room: too
    // many to table is told from the entries alone, before tabling any.
    const double widest_entry = *std::max_element(setting.progression.begin(), setting.progression.end());
    if (static_cast<double>(widest_room) / (setting.base_unit * widest_entry * 100.0) > static_cast<double>(MAX_LAYERS))
        return false;
    std::vector<std::int64_t> cents;
    for (long long c = 1;; ++c) {
        if (static_cast<std::size_t>(c) > MAX_LAYERS) return false;
        for (std::size_t k = 0; k < steps_; ++k) {
            rule.restore({start, start, k, c});
            const std::int64_t s = rule.next_stake();
            cents.push_back(s);
        }
        // A later multiplier needs every stake of this one placed and the last lost:
        // once the widest stake fits no room, none is reached.
        if (*std::max_element(cents.end() - static_cast<std::ptrdiff_t>(steps_), cents.end()) > widest_room) break;
    }
    layers_ = cents.size() / steps_;

    std::int64_t unit = 0;
    for (const std::int64_t s : cents)
        if (s <= widest_room) unit = std::gcd(unit, s);
    if (unit == 0) unit = std::max<std::int64_t>(widest_room, 1);
    unit_ = unit;

    stake_cents_ = cents;
    stake_.resize(cents.size());
    fits_table_.resize(cents.size());
    for (std::size_t i = 0; i < cents.size(); ++i) {
        // A stake wider than every room is never placed; its units only need to say so.
        stake_[i] = cents[i] <= widest_room ? cents[i] / unit : widest_room / unit + 1;
        fits_table_[i] = within_table_max(currency_of(cents[i]), setting.table_max);
    }
    lanes_fit_ = true;
    for (std::size_t layer = 0; layer < layers_ && lanes_fit_; ++layer)
        for (std::size_t k = 0; k < steps_; ++k) {
            const std::int64_t s = stake_[layer * steps_ + k];
            if (s > widest_room / unit) break;  // never placed, nor any step after it
            if (k == 0 ? s <= 0 : s < stake_[layer * steps_ + k - 1]) {
                lanes_fit_ = false;
                break;
            }
        }
    const std::int64_t widest_units = widest_room / unit;
    // A state of stakes that rise costs its booking and its share of its phi's
    // pass (the window, the marks): few steps share a phi among few states.
    // Measured against 1..6 from 2000 to 10,000 units: two steps 1.1-1.2,
    // three 1.0-1.1, from five on 1.0-1.1; one step, a walk without paths of
    // its own, 0.9-1.0.
    const double few_steps =
        steps_ == 1 ? 1.0 : 1.0 + 0.45 * std::max(0.0, 1.0 / static_cast<double>(steps_) - 1.0 / 6.0);
    // Every cost here is measured where rooms go four to a vector and a block's
    // sides four to a vector (AVX2). A build without GCC's vectors (MSVC's: rooms
    // one at a time, sides two to a vector) or a processor without AVX2 takes
    // longer a state, and the bound is on time. Measured at 10,000 units against
    // such builds of GCC: one room at a time, 1..6 4.6-5.1 times as long; blocks
    // two sides a vector, 1,3,2,6 and 1,2,3,2,1 1.4-1.7; one side at a time
    // (neither x86-64 nor GCC's vectors) 4.2-6.4.
    const double rising_scale = lanes_serve() ? 1.0 : 4.8;
    const std::size_t sides = BandedFactors::sides_a_vector();
    const double falling_scale = sides == 4 ? 1.0 : sides == 2 ? 1.55 : 5.0;
    state_cost_.assign(layers_, few_steps * rising_scale);
    std::map<std::vector<std::int64_t>, FactorPattern> patterns;  // by the moves of a falling multiplier
    std::map<std::vector<std::int64_t>, double> falling_costs;     // by its placed stakes over their gcd
    for (std::size_t layer = 0; layer < layers_; ++layer) {
        const std::vector<std::int64_t> row(stake_.begin() + static_cast<std::ptrdiff_t>(layer * steps_),
                                            stake_.begin() + static_cast<std::ptrdiff_t>((layer + 1) * steps_));
        const std::size_t reach = reach_within(row, widest_units);
        if (!stakes_fall(row, reach, widest_units)) {
            // Equal neighbours join a phi's steps, up to the last pair's second, into
            // a path solved by elimination, a division a step; a path of one pair is
            // solved in registers. Measured against 1..6 from 2000 to 10,000 units:
            // 1.4 for Fibonacci (one pair, a third of its steps), 1.8-1.9 for 1,1;
            // 2.6-2.8 for 2,2,2,3 and 1,1,2,2,3,3 (longer paths).
            std::size_t path_steps = 0;
            for (std::size_t k = 1; k <= reach; ++k)
                if (row[k] == row[k - 1] && row[k] <= widest_units) path_steps = k + 1;
            const double path_cost = path_steps == 2 ? 1.1 : 2.0;
            state_cost_[layer] +=
                rising_scale * path_cost * static_cast<double>(path_steps) / static_cast<double>(reach + 1);
            continue;
        }
        // A state of a multiplier whose stakes fall is a row of a banded system, solved
        // for its residue beside others that share its factorisation: it costs the
        // booking of a state on a path, and a pass each way over the factors of its
        // row. Measured at 10,000 units, where the bound decides, against 1..6 in
        // lanes: 1,3,2,6 (4 factors a row) 1.5-1.8 states that rise; 1,2,3,2,1 (3.8)
        // 1.5-1.8; 3,1,2 (4.7) 1.6-2.0; 2,1,3,1 (5.5) 1.65-1.95; 5,3,1 (6) 2.1-2.5,
        // which this gives within a sixth (at 3000 units, they take up to a third
        // more than told).
        // Multipliers whose placed stakes are the same in units of their gcd share a cost.
        std::int64_t g = 0;
        for (std::size_t k = 0; k <= reach; ++k)
            if (row[k] <= widest_units) g = std::gcd(g, row[k]);
        std::vector<std::int64_t> shape(reach + 1, -1);
        for (std::size_t k = 0; k <= reach; ++k)
            if (row[k] <= widest_units) shape[k] = row[k] / g;
        const auto [known, added] = falling_costs.try_emplace(std::move(shape), 0.0);
        if (added) {
            const BlockBand band = block_band(row, reach, widest_units);
            const FactorPattern& pattern = block_pattern(band, block_moves(band, reach), patterns);
            const double factors_a_row = static_cast<double>(pattern.lower.size() + pattern.upper.size()) /
                                         static_cast<double>(pattern.period);
            known->second = (0.6 + factors_a_row / 4) * falling_scale;
        }
        state_cost_[layer] = known->second;
    }
    sum_stakes_for_bounds();
    return true;
}

std::int64_t ExcursionSolver::capped_stakes(std::size_t layer, std::int64_t cap,
                                            std::vector<std::int64_t>& into) const {
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < steps_; ++k) {
        into[k] = std::min<std::int64_t>(stake_[layer * steps_ + k], cap);
        if (k + 1 < steps_) sum += into[k];
    }
    return sum;
}

std::int64_t ExcursionSolver::room(std::int64_t peak) const {
    return peak >= floor_ ? (peak - floor_) / unit_ : -1;
}

void ExcursionSolver::run(std::int64_t peak, std::size_t max_states, Excursion& out,
                          const BackgroundWork& background, SharedLayers* capture) const {
    const std::int64_t r = room(peak);
    const std::size_t n = steps_;
    const std::size_t deficits = static_cast<std::size_t>(std::max<std::int64_t>(r, 0)) + 1;
    out.exits.assign(deficits, 0.0);
    for (auto& s : out.stopped) s.assign(deficits, 0.0);

    // A multiplier's mass enters at its first step only, by deficit in `entry`
    // (a falling block reads it there, a line holding eight deficits); stakes
    // that rise take it into `mass`, by state, as their multiplier starts.
    std::vector<double> mass(deficits * n, 0.0), entry(deficits, 0.0), next_entry(deficits, 0.0);
    std::vector<std::int64_t> stake(n), next_stake(n), before(n);
    const auto load = [&](std::size_t layer, std::vector<std::int64_t>& into) {
        return capped_stakes(layer, r + 1, into);
    };
    // The session's float at each deficit: the stop rules compare those.
    std::vector<SessionCents> at_deficit(deficits);
    for (std::size_t d = 0; d < deficits; ++d)
        at_deficit[d] = SessionCents::of(peak - static_cast<std::int64_t>(d) * unit_);
    // One multiplier's stop rules at each step, as thresholds in the deficit:
    // the session's float balance falls as the deficit grows, and so do the
    // floats it compares with the floor.
    StepStops rules{std::vector<std::int64_t>(n), std::vector<std::int64_t>(n)};
    std::vector<std::int64_t>& places_upto = rules.places_upto;
    std::vector<std::int64_t>& loss_stops_from = rules.loss_stops_from;
    std::vector<std::uint8_t> active(n), loss_stops(n);
    std::vector<Stop> stop(n);
    std::vector<double> diag(n), upper(n), x(n), cprime(n);
    std::vector<std::size_t> equal_seconds;  // the second step of each pair of equal stakes

    // Kept in locals, not in `out`: the compiler cannot hold a field that the mass arrays might alias.
    double spins = 0, staked_cents = 0, next_layer_mass = 0;
    std::size_t states = 0;
    // One multiplier's sums, added to the totals as it ends: summed in this one
    // order whichever way its states are solved, so that every way gives the
    // same figures to the bit where they meet the same states.
    double pass_spins = 0, pass_staked = 0;
    std::size_t pass_states = 0;
    std::int64_t offset = load(0, stake);
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(r + 1 + offset) + 1, 0), next_marked;
    entry[0] = 1.0;
    marked[static_cast<std::size_t>(offset)] = 1;
    std::size_t first_layer = 0;
    if (capture == nullptr && shared_ && r >= shared_->from_room) {
        // Taken from a wider room: its arrays hold nothing near either floor.
        const SharedLayers& from = *shared_;
        const auto take = [](const auto& source, auto& into) {
            std::copy_n(source.begin(), std::min(source.size(), into.size()), into.begin());
        };
        first_layer = from.layers;
        offset = load(first_layer, stake);
        marked.assign(static_cast<std::size_t>(r + 1 + offset) + 1, 0);
        take(from.marked, marked);
        take(from.entry, entry);
        take(from.exits, out.exits);
        for (std::size_t s = 0; s < out.stopped.size(); ++s) take(from.stopped[s], out.stopped[s]);
        spins = from.spins;
        staked_cents = from.staked_cents;
        next_layer_mass = from.next_layer_mass;
        states = from.states;
    }
    // While capturing: the deepest deficit the multiplier's mass reaches.
    std::int64_t deepest = -1;

    // As Routes::send(), counting the state into the multiplier's sums.
    const auto book = [&](const Routes& routes, std::int64_t d, std::size_t k, double v,
                          const std::optional<Stop>& stops, bool loss_stops_here, const std::int64_t* cents) {
        ++pass_states;
        if (!stops) {
            pass_spins += v;
            pass_staked += v * static_cast<double>(cents[k]);
            if (!loss_stops_here && k + 1 == n) next_layer_mass += P_LOSS * v;
        }
        routes.send(d, k, v, stops, loss_stops_here);
    };
    BlockScratch& scratch = worker_block_scratch();
    scratch.next_room();

    for (std::size_t layer = first_layer; layer < layers_; ++layer) {
        if (background.cancelled()) break;
        if (layer > 0) {
            // Sessions that reach this multiplier this rarely change no figure:
            // their mass is told apart instead of followed.
            if (next_layer_mass < NEGLIGIBLE_LAYER_MASS) {
                out.unfollowed = next_layer_mass;
                break;
            }
            if (states > max_states) {
                out.cut_short = true;
                break;
            }
            next_layer_mass = 0;
        }
        const std::int64_t* cents = &stake_cents_[layer * n];
        const std::uint8_t* fits = rules.fits = &fits_table_[layer * n];
        for (std::size_t k = 0; k < n; ++k) {
            before[k] = k == 0 ? 0 : before[k - 1] + stake[k - 1];
            const SessionCents amount = SessionCents::of(cents[k]);
            places_upto[k] = last_where(r, [&](std::int64_t d) {
                return !limits_.stake_crosses_floor(at_deficit[static_cast<std::size_t>(d)], amount);
            });
            // A lost stake leaves the float of d + s; below the floor's float, the session ends.
            loss_stops_from[k] = 1 + last_where(r - stake[k], [&](std::int64_t d) {
                return !limits_.below_floor(at_deficit[static_cast<std::size_t>(d + stake[k])]);
            });
        }
        const bool has_next = layer + 1 < layers_;
        const std::int64_t next_offset = has_next ? load(layer + 1, next_stake) : 0;
        next_marked.assign(has_next ? static_cast<std::size_t>(r + 1 + next_offset) + 1 : 0, 0);
        const Routes routes{out.exits.data(),
                            {out.stopped[0].data(), out.stopped[1].data(), out.stopped[2].data(), out.stopped[3].data()},
                            next_entry.data(),
                            next_marked.data(),
                            stake.data(),
                            n,
                            next_offset};

        const std::size_t reach = reach_within(stake, r);
        const bool falls = stakes_fall(stake, reach, r);
        if (falls) {
            const BlockTotals totals = solve_multiplier_block(
                r, reach, stake, before, entry, P_WIN, rules, scratch, capture ? &deepest : nullptr,
                [&routes](std::int64_t d, std::size_t k, double v, const std::optional<Stop>& stops, bool loss) {
                    routes.send(d, k, v, stops, loss);
                },
                [&routes](const std::int64_t* firsts, std::size_t count, std::int64_t shift, const double* v) {
                    routes.hand_on(firsts, count, shift, v);
                });
            pass_states += totals.states;
            for (std::size_t k = 0; k <= reach; ++k) {
                pass_spins += totals.placing[k];
                pass_staked += totals.placing[k] * static_cast<double>(cents[k]);
            }
            if (reach + 1 == n) next_layer_mass += P_LOSS * totals.carried[reach];
        } else {
            // The first step's states hold nothing else yet: the sums are entry's own to the bit.
            for (std::size_t d = 0; d < deficits; ++d) {
                mass[d * n] += entry[d];
                entry[d] = 0.0;
            }
            // Wins that stay in their phi: at equal neighbouring stakes, or at a zero first stake.
            list_equal_seconds(stake, r, equal_seconds);
            const bool equal_neighbours = stake[0] == 0 || !equal_seconds.empty();

            // As phi falls, the steps whose deficit phi + before[k] lies in [0, r] move up.
            std::size_t lo = 0, hi = 0;
            const auto window_at = [&](std::int64_t phi) {
                while (lo < n && phi + before[lo] < 0) ++lo;
                while (hi + 1 < n && phi + before[hi + 1] <= r) ++hi;
                return marked[static_cast<std::size_t>(phi + offset)] && lo <= hi;
            };
            // A state that no win of its own phi feeds is booked as a forward pass
            // meets it, its sums in registers.
            const auto visit = [&](std::int64_t phi, std::size_t k, double& carried) {
                const std::int64_t d = phi + before[k];
                double& at = mass[static_cast<std::size_t>(d) * n + k];
                const double v = at + carried;
                at = 0.0;
                carried = 0.0;
                if (v == 0.0) return;
                ++pass_states;
                if (d > places_upto[k] || !fits[k]) {
                    out.stopped[static_cast<int>(*rules.stop_at(d, k))][static_cast<std::size_t>(d)] += v;
                    return;
                }
                const std::int64_t s = stake[k];
                pass_spins += v;
                pass_staked += v * static_cast<double>(cents[k]);
                if (s >= d) {
                    out.exits[static_cast<std::size_t>(s - d)] += P_WIN * v;
                } else {
                    const std::size_t to = k == 0 ? 0 : k - 1;
                    mass[static_cast<std::size_t>(d - s) * n + to] += P_WIN * v;
                    marked[static_cast<std::size_t>(d - s - before[to] + offset)] = 1;
                }
                if (d >= loss_stops_from[k]) {
                    out.stopped[static_cast<int>(Stop::floor)][static_cast<std::size_t>(d + s)] += P_LOSS * v;
                } else if (k + 1 < n) {
                    carried = P_LOSS * v;
                } else {
                    next_entry[static_cast<std::size_t>(d + s)] += P_LOSS * v;
                    next_marked[static_cast<std::size_t>(d + s + next_offset)] = 1;
                    next_layer_mass += P_LOSS * v;
                }
            };
            // Steps lo .. path_end of one phi, joined by wins that stay in it (from an
            // equal neighbour, or a zero first stake): a path that Thomas's algorithm
            // solves. Returns the loss of its last step into the next.
            const auto solve_path = [&](std::int64_t phi, std::size_t path_end) -> double {
                for (std::size_t k = lo; k <= path_end; ++k) {
                    const std::int64_t d = phi + before[k];
                    const auto stops = rules.stop_at(d, k);
                    active[k] = !stops;
                    if (stops) {
                        stop[k] = *stops;
                        continue;
                    }
                    loss_stops[k] = rules.loss_stops_at(d, k);
                }
                // v_k = mass_k + (loss from k-1) + (win from k+1 at an equal stake)
                // + (a zero stake's win at step 0): a path that Thomas's algorithm solves.
                for (std::size_t k = lo; k <= path_end; ++k) {
                    const bool equal_win = k < path_end && active[k + 1] && stake[k + 1] == stake[k] &&
                                           stake[k + 1] < phi + before[k + 1];
                    upper[k] = equal_win ? P_WIN : 0.0;
                    diag[k] = k == 0 && active[0] && stake[0] == 0 && phi > 0 ? 1.0 - P_WIN : 1.0;
                }
                for (std::size_t k = lo; k <= path_end; ++k) {
                    const std::size_t at = static_cast<std::size_t>(phi + before[k]) * n + k;
                    const bool lost_into = k > lo && active[k - 1] && !loss_stops[k - 1];
                    const double source = mass[at] + (lost_into ? P_LOSS * x[k - 1] : 0.0);
                    mass[at] = 0.0;
                    const double pivot = diag[k] - (lost_into ? P_LOSS * cprime[k - 1] : 0.0);
                    // Most steps have no equal neighbour: a pivot of 1 and nothing to divide.
                    cprime[k] = upper[k] == 0.0 ? 0.0 : upper[k] / pivot;
                    x[k] = pivot == 1.0 ? source : source / pivot;
                }
                for (std::size_t k = path_end; k-- > lo;) x[k] += cprime[k] * x[k + 1];

                for (std::size_t k = lo; k <= path_end; ++k) {
                    const double v = x[k];
                    if (v == 0.0) continue;
                    const std::int64_t d = phi + before[k];
                    book(routes, d, k, v, active[k] ? std::nullopt : std::optional<Stop>(stop[k]),
                         active[k] && loss_stops[k], cents);
                    if (!active[k]) continue;
                    // A win short of the peak goes one step back, on a lower phi unless
                    // the two stakes are equal.
                    const std::int64_t s = stake[k];
                    const std::size_t to = k == 0 ? 0 : k - 1;
                    const bool stays_in_phi = k == 0 ? s == 0 : stake[to] == s;
                    if (s < d && !stays_in_phi) {
                        mass[static_cast<std::size_t>(d - s) * n + to] += P_WIN * v;
                        marked[static_cast<std::size_t>(d - s - before[to] + offset)] = 1;
                    }
                }
                // The last step's loss into the next, as a forward pass hands it on.
                return path_end < hi && active[path_end] && !loss_stops[path_end] ? P_LOSS * x[path_end] : 0.0;
            };
            for (std::int64_t phi = r; phi >= -offset; --phi) {
                if (!window_at(phi)) continue;
                double carried = 0.0;  // the loss of the step before, into this one
                std::size_t first_fed = lo;
                if (equal_neighbours) {
                    // Past the last step a win stays in its phi from, each step only feeds
                    // the next, as without equal neighbours (the same operations either
                    // way, so the figures are the same to the bit).
                    const std::size_t path_end = path_end_at(equal_seconds, stake, before, phi, lo, hi);
                    if (path_end > lo || (lo == 0 && stake[0] == 0 && phi > 0)) {
                        carried = solve_path(phi, path_end);
                        first_fed = path_end + 1;
                    }
                }
                for (std::size_t k = first_fed; k <= hi; ++k) visit(phi, k, carried);
            }
        }
        spins += pass_spins;
        staked_cents += pass_staked;
        states += pass_states;
        pass_spins = pass_staked = 0;
        pass_states = 0;
        std::swap(entry, next_entry);
        std::swap(marked, next_marked);
        if (capture != nullptr) {
            // Every room from `from_room` on meets this multiplier alike where its
            // mass, and every move from it, stays a stake's width above the floor's
            // stops, which lie within a stake and a unit of the room's end.
            const std::int64_t widest_stake = *std::max_element(stake.begin(), stake.end());
            if (falls && capture->layers == layer && deepest + 2 * widest_stake + 3 <= capture->from_room) {
                *capture = {layer + 1, capture->from_room, out.exits, entry, out.stopped, marked,
                            spins, staked_cents, next_layer_mass, states};
            }
            deepest = -1;
        }
        std::swap(stake, next_stake);
        offset = next_offset;
    }
    out.spins = spins;
    out.staked_cents = staked_cents;
    out.states = states;
}

void ExcursionSolver::sum_stakes_for_bounds() {
    std::vector<std::size_t> order(stake_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return stake_[a] < stake_[b]; });
    bound_sums_.assign(order.size() + 1, BoundSums{});
    for (std::size_t j = 0; j < order.size(); ++j) {
        const std::size_t i = order[j];
        const double s = static_cast<double>(stake_[i]), cost = state_cost_[i / steps_];
        const BoundSums& before = bound_sums_[j];
        bound_sums_[j + 1] = {stake_[i], before.count + 1, before.stakes + s, before.costs + cost,
                              before.stake_costs + s * cost};
    }
}

ExcursionSolver::RoomBound ExcursionSolver::room_bound(std::int64_t r) const {
    // A state at step k of multiplier c places its stake s only when deficit + s <= room:
    // r + 1 - s states, summed over the stakes up to r (in rising order, behind the first).
    const auto upto = std::upper_bound(bound_sums_.begin() + 1, bound_sums_.end(), r,
                                       [](std::int64_t room, const BoundSums& sums) { return room < sums.stake; });
    const BoundSums& sums = *(upto - 1);
    const double places = static_cast<double>(r + 1);
    return {places * sums.count - sums.stakes, places * sums.costs - sums.stake_costs};
}

void ExcursionSolver::try_peaks(std::size_t max_states, BackgroundWork& background) {
    if (peaks_ == 0 || !tried_.empty()) return;
    const std::int64_t room0 = room(start_);
    std::vector<std::int64_t> rooms{room0 + peaks_ - 1};
    if (peaks_ > 1) rooms.push_back(room0);
    std::vector<std::shared_ptr<Excursion>> solved(rooms.size());
    // The widest peak keeps the multipliers that every peak's excursion starts with alike.
    SharedLayers shared;
    shared.from_room = room0;
    background.run(static_cast<unsigned>(rooms.size()), [&](unsigned i) {
        std::array<Excursion, LANES> x;
        if (i == 0 && !lanes())
            run(floor_ + rooms[0] * unit_, max_states, x[0], background, &shared);
        else
            run_rooms(rooms[i], 1, max_states, x, background);
        solved[i] = std::make_shared<Excursion>(std::move(x[0]));
    });
    if (background.cancelled()) return;
    if (shared.layers > 0) shared_ = std::make_shared<const SharedLayers>(std::move(shared));
    // A try cut short tells only that its peak meets more: the bound stands.
    for (const auto& x : solved)
        if (x->cut_short) return;
    // The share of the bound's states met, at the tried rooms; between them, interpolated.
    const auto share = [&](std::size_t i) {
        const RoomBound b = room_bound(rooms[i]);
        return b.states > 0 ? static_cast<double>(solved[i]->states) / b.states : 1.0;
    };
    widest_ = {rooms[0], share(0)};
    narrowest_ = rooms.size() > 1 ? TriedShare{rooms[1], share(1)} : widest_;
    for (std::size_t i = 0; i < rooms.size(); ++i) tried_.emplace_back(rooms[i], std::move(solved[i]));
}

double ExcursionSolver::room_work(std::int64_t r) const {
    double share = widest_.share;
    if (widest_.room > narrowest_.room) {
        const double t = static_cast<double>(r - narrowest_.room) / static_cast<double>(widest_.room - narrowest_.room);
        share = narrowest_.share + std::clamp(t, 0.0, 1.0) * (widest_.share - narrowest_.share);
    }
    return room_bound(r).work * share;
}

double ExcursionSolver::expected_work() const {
    double work = 0;
    for (std::int64_t j = 0; j < peaks_; ++j) work += room_work(room(start_) + j);
    return work;
}

SessionLaw ExcursionSolver::at_once(const Limits<SessionCents>& limits) const {
    // The goal is reached before any stake, unless the first stake already passes the floor.
    SessionLaw law;
    const SessionCents start = limits.initial_balance;
    const auto stop = limits.stop_before_stake(start, SessionCents::of(stake_cents_[0]),
                                               [&](const SessionCents&) { return fits_table_[0] != 0; });
    law.p_stop[static_cast<int>(*stop)] = 1;
    law.net_law = {{0, 1.0}};
    return law;
}

SessionLaw ExcursionSolver::solve(BackgroundWork& background) const {
    if (peaks_ == 0) return at_once(limits_);
    const std::int64_t room0 = room(start_);
    PeakCombiner combiner(limits_, unit_, peaks_, room0);
    std::vector<std::shared_ptr<const Excursion>> done(static_cast<std::size_t>(peaks_));
    std::mutex mutex;
    const auto combine_ready = [&] {
        while (!combiner.complete() && done[static_cast<std::size_t>(combiner.next())]) {
            const std::shared_ptr<const Excursion> x = std::move(done[static_cast<std::size_t>(combiner.next())]);
            combiner.add(*x);
        }
    };

    // Each peak's expected work, in the bound's own measure: the time left is
    // told from work done against work planned of one kind.
    std::vector<double> work_of(static_cast<std::size_t>(peaks_), 0.0);
    double planned = 0;
    for (std::int64_t j = 0; j < peaks_; ++j) {
        work_of[static_cast<std::size_t>(j)] = room_work(room0 + j);
        planned += work_of[static_cast<std::size_t>(j)];
    }
    for (const auto& [r, x] : tried_) {
        planned -= work_of[static_cast<std::size_t>(r - room0)];
        done[static_cast<std::size_t>(r - room0)] = x;
    }
    background.set_total(planned);
    // Peaks in groups of neighbouring rooms, solved at once where lanes serve.
    std::atomic<std::int64_t> next_group{0};
    const auto group = static_cast<std::int64_t>(LANES);
    background.run(worker_threads(), [&](unsigned) {
        for (std::int64_t first; (first = group * next_group++) < peaks_ && !background.cancelled();) {
            const std::int64_t count = std::min(group, peaks_ - first);
            std::array<Excursion, LANES> x;
            run_rooms(room0 + first, static_cast<std::size_t>(count), NO_STATE_CAP, x, background);
            const std::lock_guard lock(mutex);
            for (std::int64_t i = 0; i < count; ++i) {
                const auto j = static_cast<std::size_t>(first + i);
                if (done[j]) continue;  // solved when the work was planned
                background.add_done(work_of[j]);
                done[j] = std::make_shared<Excursion>(std::move(x[static_cast<std::size_t>(i)]));
            }
            combine_ready();
        }
    });
    combine_ready();  // when every peak was tried before
    return combiner.law();
}

}  // namespace varnel::analysis
