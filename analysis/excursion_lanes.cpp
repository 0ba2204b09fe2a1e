// Four neighbouring rooms below their peaks solved at once, one in each lane
// of a vector: in deficits below the peak their excursions take the same
// steps, and differ only in where the floor cuts them. Taken where no
// multiplier's stake falls from the step before (1..6, doubling, Fibonacci):
// then a forward pass in falling phi meets each state after every state of a
// higher phi that feeds it, equal neighbours joining a phi's steps into a path,
// so the rooms share every index, branch and mark, and only the stop
// thresholds differ by lane.
#include <algorithm>
#include <limits>
#include <type_traits>

#include "analysis/equal_pairs.hpp"
#include "analysis/even_chance.hpp"
#include "analysis/excursions.hpp"
#include "analysis/last_where.hpp"
#include "numeric/avx2.hpp"

// The lanes are four doubles of one AVX2 register: run_lanes() is compiled for
// AVX2 and taken only where the processor has it. Its helpers are inlined
// into it, so their vector arguments never cross a call. The vectors are
// GCC's (and Clang's) extension, which MSVC lacks: built with MSVC, the rooms
// are solved one at a time. (GCC for 64-bit Windows spills them to stack slots
// it does not align; the build has its assembler move them unaligned.)
#if defined(VARNEL_X86) && defined(__GNUC__)
#define VARNEL_LANES 1
#endif

#ifdef VARNEL_LANES
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varnel::analysis {

namespace {

// Aligned as their elements, so every load and store is an unaligned one,
// right whatever alignment the storage has (std::vector does not keep the
// attribute, hence -Wignored-attributes); on AVX2 processors it costs nothing.
#pragma GCC diagnostic ignored "-Wignored-attributes"
using Lanes = double __attribute__((vector_size(4 * sizeof(double)), aligned(alignof(double))));
using Mask = long long __attribute__((vector_size(4 * sizeof(long long)), aligned(alignof(long long))));

// Forced inline: GCC left them as calls, each passing its vectors through memory.
#define VARNEL_LANE_HELPER VARNEL_TARGET_AVX2 inline __attribute__((always_inline))
VARNEL_LANE_HELPER bool any(const Mask& m) {
    const __m256i v = reinterpret_cast<__m256i>(m);
    return !_mm256_testz_si256(v, v);  // one test, not four lanes taken out one by one
}
VARNEL_LANE_HELPER Lanes where(const Mask& m, const Lanes& v) { return reinterpret_cast<Lanes>(m & reinterpret_cast<Mask>(v)); }
VARNEL_LANE_HELPER Mask broadcast(std::int64_t x) { return Mask{x, x, x, x}; }

// The arrays of run_lanes(), kept by each worker from call to call: freed, a
// thread's blocks go back to the system, and allocating them afresh for every
// four rooms cost a fifth of the time in page faults. Handed out by a call the
// compiler cannot see into: it would otherwise ask the loader for a
// thread_local's address at every use.
struct LaneArrays {
    std::vector<Lanes> exits;
    // By phi (or deficit), then step. Only grown, and all 0 between calls: a
    // call leaves no mass behind.
    std::vector<Lanes> mass;
    std::array<std::vector<Lanes>, 4> stopped;
};

__attribute__((noinline)) LaneArrays& worker_arrays() {
    thread_local LaneArrays arrays;
    return arrays;
}

}  // namespace

void ExcursionSolver::run_lanes(std::int64_t first_room, std::size_t max_states, std::array<Excursion, LANES>& out,
                                const BackgroundWork& background) const {
    // By phi, the states a phi's pass meets lie together. Phi runs from minus a
    // multiplier's stakes before its last step (the last multiplier's are the
    // widest, capped) up to the widest room: where that is more than eight rooms
    // (a long progression), the mass lies by deficit instead, in less memory.
    std::vector<std::int64_t> stakes(steps_);
    const std::int64_t widest = first_room + LANES - 1;
    const std::int64_t widest_offset = capped_stakes(layers_ - 1, widest + 1, stakes);
    if (widest_offset <= 7 * (widest + 1))
        run_lanes_laid<true>(first_room, widest_offset, max_states, out, background);
    else
        run_lanes_laid<false>(first_room, 0, max_states, out, background);
}

template <bool BY_PHI>
VARNEL_TARGET_AVX2 void ExcursionSolver::run_lanes_laid(std::int64_t first_room, std::int64_t base,
                                                        std::size_t max_states, std::array<Excursion, LANES>& out,
                                                        const BackgroundWork& background) const {
    const std::int64_t widest = first_room + LANES - 1;
    const std::size_t n = steps_;
    const std::size_t deficits = static_cast<std::size_t>(widest) + 1;
    LaneArrays& kept = worker_arrays();
    std::vector<Lanes> &exits = kept.exits, &mass = kept.mass;
    std::array<std::vector<Lanes>, 4>& stopped = kept.stopped;
    exits.assign(deficits, Lanes{});
    for (auto& s : stopped) s.assign(deficits, Lanes{});

    // Capped at one past the widest room: no lane places a wider stake.
    std::vector<std::int64_t> stake(n), next_stake(n);
    const auto load = [&](std::size_t layer, std::vector<std::int64_t>& into) {
        return capped_stakes(layer, widest + 1, into);
    };
    // State (phi, k) keeps its mass at (phi + base) * n + k by phi, at
    // (phi + before[k]) * n + k by deficit.
    std::vector<std::int64_t> before(n);
    if (mass.size() < static_cast<std::size_t>(widest + 1 + base) * n)
        mass.resize(static_cast<std::size_t>(widest + 1 + base) * n, Lanes{});
    Lanes* const phi_zero = mass.data() + static_cast<std::size_t>(base) * n;
    const auto steps = static_cast<std::ptrdiff_t>(n);
    const std::int64_t* const deficit_of = before.data();
    const auto at_phi = [phi_zero, steps, deficit_of](std::int64_t phi, std::size_t k) -> Lanes& {
        const std::int64_t row = BY_PHI ? phi : phi + deficit_of[k];
        return phi_zero[row * steps + static_cast<std::ptrdiff_t>(k)];
    };
    // Every pass empties the states it meets, and a multiplier's mass is entered
    // at its first step only: what a stopped call leaves lies there.
    const auto empty_first_steps = [&] {
        for (std::int64_t d = 0; d <= widest; ++d) at_phi(d, 0) = Lanes{};
    };
    struct LeftEmpty {
        decltype(empty_first_steps)& empty;
        ~LeftEmpty() { empty(); }
    } left_empty{empty_first_steps};
    // Each lane's floats at each deficit below its own peak: the stop rules compare those.
    std::array<std::vector<SessionCents>, LANES> at_deficit;
    for (std::size_t lane = 0; lane < LANES; ++lane) {
        const std::int64_t peak = floor_ + (first_room + static_cast<std::int64_t>(lane)) * unit_;
        at_deficit[lane].resize(deficits);
        for (std::size_t d = 0; d < deficits; ++d)
            at_deficit[lane][d] = SessionCents::of(peak - static_cast<std::int64_t>(d) * unit_);
    }
    std::vector<Mask> places_upto(n), loss_stops_from(n), places(n), ends(n);
    // By step, the deficits where every lane places its stake, none ends below the
    // floor on a loss and a win stays below the peak: there, book() has nothing to tell apart.
    std::vector<std::int64_t> plain_from(n), plain_upto(n);
    std::vector<Lanes> x(n), cprime(n);  // Thomas's algorithm along one phi's steps
    std::vector<std::uint8_t> takes_next(n);  // whether a step's win stays in its phi
    std::vector<std::size_t> equal_seconds;

    Lanes spins{}, staked_cents{}, next_layer_mass{};
    Mask states{};
    std::int64_t offset = load(0, stake);
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(widest + 1 + offset) + 1, 0), next_marked;
    at_phi(0, 0) = Lanes{1, 1, 1, 1};
    marked[static_cast<std::size_t>(offset)] = 1;
    Lanes unfollowed{};
    Mask frozen{};  // lanes whose sessions are no longer followed
    bool cut_short = false;

    for (std::size_t layer = 0; layer < layers_; ++layer) {
        if (background.cancelled()) break;
        if (layer > 0) {
            // As run() does for each room: a lane that reaches this multiplier too rarely
            // stops here, its mass let go, so that every lane's figures are run()'s own.
            const Mask rare = (next_layer_mass < NEGLIGIBLE_LAYER_MASS) & ~frozen;
            if (any(rare)) {
                unfollowed += where(rare, next_layer_mass);
                frozen |= rare;
                for (std::int64_t d = 0; d <= widest; ++d) at_phi(d, 0) = where(~frozen, at_phi(d, 0));
            }
            if ((frozen[0] & frozen[1] & frozen[2] & frozen[3]) != 0) break;
            // The lanes cost alike, each as much as the widest.
            if (static_cast<std::size_t>(std::max({states[0], states[1], states[2], states[3]})) > max_states) {
                cut_short = true;
                break;
            }
            next_layer_mass = Lanes{};
        }
        const std::int64_t* cents = &stake_cents_[layer * n];
        const std::uint8_t* fits = &fits_table_[layer * n];
        for (std::size_t k = 0; k < n; ++k) {
            before[k] = k == 0 ? 0 : before[k - 1] + stake[k - 1];
            const SessionCents amount = SessionCents::of(cents[k]);
            for (std::size_t lane = 0; lane < LANES; ++lane) {
                const std::int64_t r = first_room + static_cast<std::int64_t>(lane);
                const auto& at = at_deficit[lane];
                places_upto[k][lane] = last_where(r, [&](std::int64_t d) {
                    return !limits_.stake_crosses_floor(at[static_cast<std::size_t>(d)], amount);
                });
                const std::int64_t s = std::min(stake[k], r + 1);
                loss_stops_from[k][lane] = 1 + last_where(r - s, [&](std::int64_t d) {
                    return !limits_.below_floor(at[static_cast<std::size_t>(d + s)]);
                });
            }
            plain_from[k] = stake[k] + 1;
            plain_upto[k] = fits[k] ? std::numeric_limits<std::int64_t>::max() : -1;
            for (std::size_t lane = 0; lane < LANES; ++lane)
                plain_upto[k] = std::min<std::int64_t>({plain_upto[k], places_upto[k][lane], loss_stops_from[k][lane] - 1});
        }
        const bool has_next = layer + 1 < layers_;
        const std::int64_t next_offset = has_next ? load(layer + 1, next_stake) : 0;
        next_marked.assign(has_next ? static_cast<std::size_t>(widest + 1 + next_offset) + 1 : 0, 0);

        // Equal neighbouring stakes: a win there stays in its phi, and each phi's
        // steps form a path that Thomas's algorithm solves, as run() does.
        list_equal_seconds(stake, widest, equal_seconds);

        Lanes pass_spins{}, pass_staked{};
        Mask pass_states{};
        // Where a state's visits go once known: to its stop, or through its stake to
        // an exit, a lower phi, a stop below the floor or the next multiplier. Returns
        // the part lost on to the next step of this multiplier. A lambda takes no
        // target from the function around it: it is given its own.
        const auto book = [&](std::int64_t d, std::size_t k, const Lanes& v) VARNEL_TARGET_AVX2 __attribute__((always_inline)) -> Lanes {
            const Mask held = v != 0.0;
            if (!any(held)) return Lanes{};
            pass_states -= held;
            const std::int64_t s = stake[k];
            const std::size_t to = k == 0 ? 0 : k - 1;
            if (d >= plain_from[k] && d <= plain_upto[k]) {
                // What follows, with every mask all set: the same operations, to the bit.
                pass_spins += v;
                pass_staked += v * static_cast<double>(cents[k]);
                if (k == 0 || stake[to] != s) {
                    at_phi(d - s - before[to], to) += P_WIN * v;
                    marked[static_cast<std::size_t>(d - s - before[to] + offset)] = 1;
                }
                if (k + 1 == n && has_next) {
                    // The next multiplier's first step, at phi d + s: a phi above this
                    // one, which this pass has left behind.
                    at_phi(d + s, 0) += P_LOSS * v;
                    next_marked[static_cast<std::size_t>(d + s + next_offset)] = 1;
                    next_layer_mass += P_LOSS * v;
                }
                return v;
            }
            const Mask placing = (broadcast(d) <= places_upto[k]) & broadcast(fits[k] ? -1 : 0);
            const Lanes placed = where(placing, v);
            if (any(~placing & held)) {
                // In the session's order: the floor, then the table.
                const Mask floor = broadcast(d) > places_upto[k];
                stopped[static_cast<int>(Stop::loss_limit)][static_cast<std::size_t>(d)] += where(floor, v);
                stopped[static_cast<int>(Stop::table_max)][static_cast<std::size_t>(d)] += where(~floor & ~placing, v);
            }
            if (!any(placing & held)) return Lanes{};
            pass_spins += placed;
            pass_staked += placed * static_cast<double>(cents[k]);
            if (s >= d) {
                exits[static_cast<std::size_t>(s - d)] += P_WIN * placed;
            } else if (k == 0 || stake[to] != s) {  // a win to an equal stake stays in its phi: solved with it
                at_phi(d - s - before[to], to) += P_WIN * placed;
                marked[static_cast<std::size_t>(d - s - before[to] + offset)] = 1;
            }
            const Mask lost_ends = broadcast(d) >= loss_stops_from[k];
            const Lanes lost_below = where(lost_ends, placed);
            const Lanes lost_on = placed - lost_below;
            if (any(lost_ends & placing & held))
                stopped[static_cast<int>(Stop::floor)][static_cast<std::size_t>(d + s)] += P_LOSS * lost_below;
            if (k + 1 == n && has_next && any(lost_on != 0.0)) {  // only a lane past the widest room lacks a next
                at_phi(d + s, 0) += P_LOSS * lost_on;
                next_marked[static_cast<std::size_t>(d + s + next_offset)] = 1;
                next_layer_mass += P_LOSS * lost_on;
            }
            return lost_on;
        };

        // Every phi from the highest down, its steps within the window in turn. Where
        // no neighbouring stakes are equal, the walk is compiled without the paths:
        // a single step then takes 40 % less time, 1..6 7 % less.
        const auto walk = [&](auto with_paths) VARNEL_TARGET_AVX2 __attribute__((always_inline)) {
            std::size_t lo = 0, hi = 0;
            for (std::int64_t phi = widest; phi >= -offset; --phi) {
                while (lo < n && phi + before[lo] < 0) ++lo;
                while (hi + 1 < n && phi + before[hi + 1] <= widest) ++hi;
                if (!marked[static_cast<std::size_t>(phi + offset)] || lo > hi) continue;
                Lanes carried{};  // the losses of the step before, into this one
                std::size_t path_end = lo;
                if constexpr (decltype(with_paths)::value) {
                    // A win from an equal neighbour joins steps into a path, solved by Thomas's
                    // algorithm; past the last step such a win leaves from, each step only feeds
                    // the next. Where that is the first, every step is fed so.
                    path_end = path_end_at(equal_seconds, stake, before, phi, lo, hi);
                    if (path_end == lo + 1) {
                        // One equal pair (Fibonacci's first steps): the operations of the
                        // general path below, in registers.
                        const std::int64_t d0 = phi + before[lo], d1 = phi + before[lo + 1];
                        const Mask places0 = (broadcast(d0) <= places_upto[lo]) & broadcast(fits[lo] ? -1 : 0);
                        const Mask places1 = (broadcast(d1) <= places_upto[lo + 1]) & broadcast(fits[lo + 1] ? -1 : 0);
                        const Mask lost_into = places0 & ~(broadcast(d0) >= loss_stops_from[lo]);
                        Lanes& at0 = at_phi(phi, lo);
                        Lanes x0 = at0 + Lanes{};  // as the general path's masked add, to the bit
                        at0 = Lanes{};
                        const Lanes cprime0 = where(places1, Lanes{} + P_WIN);
                        Lanes& at1 = at_phi(phi, lo + 1);
                        const Lanes source1 = at1 + where(lost_into, P_LOSS * x0);
                        at1 = Lanes{};
                        const Lanes x1 = source1 / (1.0 - where(lost_into, P_LOSS * cprime0));
                        x0 += cprime0 * x1;
                        book(d0, lo, x0);
                        carried = P_LOSS * book(d1, lo + 1, x1);
                    } else if (path_end > lo) {
                        for (std::size_t k = lo; k <= path_end; ++k) {
                            const std::int64_t d = phi + before[k];
                            places[k] = (broadcast(d) <= places_upto[k]) & broadcast(fits[k] ? -1 : 0);
                            ends[k] = broadcast(d) >= loss_stops_from[k];
                        }
                        // Only a step after an equal pair has a pivot other than 1, and only an
                        // equal pair's first step takes a part of the next: the others skip the
                        // division and the back substitution (both exact no-ops there, so the
                        // figures are run()'s own to the bit).
                        bool after_equal = false;
                        for (std::size_t k = lo; k <= path_end; ++k) {
                            const bool equal_win =
                                k < path_end && stake[k + 1] == stake[k] && stake[k + 1] < phi + before[k + 1];
                            const Mask lost_into = k > lo ? places[k - 1] & ~ends[k - 1] : Mask{};
                            Lanes& at = at_phi(phi, k);
                            const Lanes source = at + where(lost_into, P_LOSS * x[k - (k > lo ? 1 : 0)]);
                            at = Lanes{};
                            if (after_equal) {
                                const Lanes pivot = 1.0 - where(lost_into, P_LOSS * cprime[k - 1]);
                                cprime[k] = equal_win ? where(places[k + 1], P_WIN / pivot) : Lanes{};
                                x[k] = source / pivot;
                            } else {
                                cprime[k] = equal_win ? where(places[k + 1], Lanes{} + P_WIN) : Lanes{};
                                x[k] = source;
                            }
                            takes_next[k] = equal_win;
                            after_equal = equal_win;
                        }
                        for (std::size_t k = path_end; k-- > lo;)
                            if (takes_next[k]) x[k] += cprime[k] * x[k + 1];
                        for (std::size_t k = lo; k < path_end; ++k) book(phi + before[k], k, x[k]);
                        // What book() hands on is the path's own loss into the next step, to the bit.
                        carried = P_LOSS * book(phi + before[path_end], path_end, x[path_end]);
                    }
                }
                for (std::size_t k = path_end > lo ? path_end + 1 : lo; k <= hi; ++k) {
                    Lanes& at = at_phi(phi, k);
                    const Lanes v = at + carried;
                    at = Lanes{};
                    carried = P_LOSS * book(phi + before[k], k, v);
                }
            }
        };
        if (equal_seconds.empty())
            walk(std::false_type{});
        else
            walk(std::true_type{});
        spins += pass_spins;
        staked_cents += pass_staked;
        states += pass_states;
        std::swap(marked, next_marked);
        std::swap(stake, next_stake);
        offset = next_offset;
    }
    for (std::size_t lane = 0; lane < LANES; ++lane) {
        Excursion& room = out[lane];
        const std::size_t size = static_cast<std::size_t>(first_room) + lane + 1;
        room.exits.resize(size);
        for (std::size_t i = 0; i < size; ++i) room.exits[i] = exits[i][lane];
        for (int kind = 0; kind < 4; ++kind) {
            room.stopped[kind].resize(size);
            for (std::size_t i = 0; i < size; ++i) room.stopped[kind][i] = stopped[kind][i][lane];
        }
        room.spins = spins[lane];
        room.staked_cents = staked_cents[lane];
        room.states = static_cast<std::size_t>(states[lane]);
        room.unfollowed = unfollowed[lane];
        room.cut_short = cut_short;
    }
}

}  // namespace varnel::analysis
#endif

namespace varnel::analysis {

bool ExcursionSolver::lanes_serve() {
#ifdef VARNEL_LANES
    static const bool avx2 = numeric::cpu_has_avx2();
    return avx2;
#else
    return false;
#endif
}

void ExcursionSolver::run_rooms(std::int64_t first_room, std::size_t count, std::size_t max_states,
                                std::array<Excursion, LANES>& out, const BackgroundWork& background) const {
#ifdef VARNEL_LANES
    if (lanes()) {
        // Past `count`, the lanes hold rooms nobody asked for: their figures are let go.
        run_lanes(first_room, max_states, out, background);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i)
        run(floor_ + (first_room + static_cast<std::int64_t>(i)) * unit_, max_states, out[i], background);
}

}  // namespace varnel::analysis
