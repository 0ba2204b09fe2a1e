// One multiplier's states below a peak, solved at once where a stake falls
// from one step to the next. A win then raises phi (deficit - the stakes of the
// steps before), so the states are no longer a path in falling phi: they are
// one system, ordered by phi and, within a phi, by falling step (a loss moves
// a row back), whose entries lie in a band as wide as the largest move of phi.
// Steps taken falling, elimination fills fewer entries than taken rising: per
// row 4.0 factors instead of 7.25 for 1,3,2,6, 3.8 instead of 4.6 for
// 1,2,3,2,1. Every stake of the multiplier is a multiple of
// their gcd g, so deficits of different residues mod g never meet: each
// residue is its own system, and in units of g its band does not widen with
// the multiplier. Neighbouring residues mostly meet the floor alike: where
// their systems are the same, it is factored once and solves each of them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/banded_system.hpp"
#include "analysis/row_sums.hpp"
#include "numeric/avx2.hpp"
#include "strategy/live/limits.hpp"

// The row pass of a block is inlined into the two callers that compile it
// (for AVX2 and without).
#ifdef VARNEL_QUADS
#define VARNEL_INLINED_LAMBDA __attribute__((always_inline))
#else
#define VARNEL_INLINED_LAMBDA
#endif

namespace varnel::analysis {

// The steps a session of one multiplier can reach below a peak with `room`:
// up to the first stake that passes it.
inline std::size_t reach_within(const std::vector<std::int64_t>& stake, std::int64_t room) {
    for (std::size_t k = 0; k < stake.size(); ++k)
        if (stake[k] > room) return k;
    return stake.size() - 1;
}

// Whether a stake within reach falls from the one before: only then is the block more than paths.
inline bool stakes_fall(const std::vector<std::int64_t>& stake, std::size_t reach, std::int64_t room) {
    for (std::size_t k = 1; k <= reach; ++k)
        if (stake[k] <= room && stake[k] < stake[k - 1]) return true;
    return false;
}

// The band of one multiplier's block: the gcd g of the stakes within reach,
// the row each step's win moves to (relative to its own), and the widest moves
// below and above the diagonal, in rows of (phi / g, reach - step).
struct BlockBand {
    std::int64_t g = 1;
    std::vector<std::ptrdiff_t> win_shift;
    std::size_t below = 1, above = 1;  // a loss moves a row back
};

// The row of (level, step k) in a block whose steps run to `reach`.
inline std::size_t block_row(std::size_t level, std::size_t k, std::size_t reach) {
    return level * (reach + 1) + (reach - k);
}

inline BlockBand block_band(const std::vector<std::int64_t>& stake, std::size_t reach, std::int64_t room) {
    BlockBand band;
    std::int64_t g = 0;
    for (std::size_t k = 0; k <= reach; ++k)
        if (stake[k] <= room) g = std::gcd(g, stake[k]);
    band.g = g == 0 ? 1 : g;
    const auto cols = static_cast<std::ptrdiff_t>(reach + 1);
    band.win_shift.assign(reach + 1, 0);
    for (std::size_t k = 0; k <= reach; ++k) {
        if (stake[k] > room) continue;
        const std::int64_t dphi = k == 0 ? -stake[0] : stake[k - 1] - stake[k];
        const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(dphi / band.g) * cols + (k == 0 ? 0 : 1);
        band.win_shift[k] = shift;
        if (shift > 0) band.below = std::max(band.below, static_cast<std::size_t>(shift));
        if (shift < 0) band.above = std::max(band.above, static_cast<std::size_t>(-shift));
    }
    return band;
}

// The moves out of a block's columns, by row class (row % cols: reach - k):
// each holds at most its win's row and, short of the reach, its loss's one
// back. Every multiplier of a progression has the same ones, in units of its
// gcd; `key` is the band and every class's moves.
struct BlockMoves {
    std::vector<std::vector<std::ptrdiff_t>> by_class;
    std::vector<std::int64_t> key;
};

inline BlockMoves block_moves(const BlockBand& band, std::size_t reach) {
    BlockMoves moves{std::vector<std::vector<std::ptrdiff_t>>(reach + 1),
                     {static_cast<std::int64_t>(band.below), static_cast<std::int64_t>(band.above)}};
    for (std::size_t k = 0; k <= reach; ++k) {
        std::vector<std::ptrdiff_t>& from = moves.by_class[reach - k];
        if (band.win_shift[k] != 0) from.push_back(band.win_shift[k]);
        if (k < reach) from.push_back(-1);
    }
    for (const std::vector<std::ptrdiff_t>& from : moves.by_class) {
        moves.key.push_back(static_cast<std::int64_t>(from.size()));
        moves.key.insert(moves.key.end(), from.begin(), from.end());
    }
    return moves;
}

// The pattern of a block's factors, found once for each key in `patterns`.
inline const FactorPattern& block_pattern(const BlockBand& band, const BlockMoves& moves,
                                          std::map<std::vector<std::int64_t>, FactorPattern>& patterns) {
    const auto [at, added] = patterns.try_emplace(moves.key);
    if (added)
        at->second = FactorPattern::of_moves(band.below, band.above, moves.by_class)
                         .value_or(FactorPattern::full(band.below, band.above));
    return at->second;
}

// One multiplier's stop rules at each step, as thresholds in the deficit.
struct StepStops {
    std::vector<std::int64_t> places_upto;      // deeper, the stake would cross the floor: the loss limit stops
    std::vector<std::int64_t> loss_stops_from;  // from here on, a lost stake ends below the floor
    const std::uint8_t* fits = nullptr;         // whether the table takes the stake

    // In the session's order: the floor, then the goal (never below a peak), then the table.
    std::optional<Stop> stop_at(std::int64_t d, std::size_t k) const {
        if (d > places_upto[k]) return Stop::loss_limit;
        if (!fits[k]) return Stop::table_max;
        return std::nullopt;
    }
    bool loss_stops_at(std::int64_t d, std::size_t k) const { return d >= loss_stops_from[k]; }
};

// A block's system factored, kept for the rooms after: room r + 1's residue i
// meets the floor as room r's residue i - 1 does, so a multiplier whose gcd
// is g meets each of its systems in g rooms running.
struct FactoredBlock {
    BandedFactors factors;
    std::vector<std::int8_t> kind;  // by row: NOT_A_STATE, ACTIVE, LOSS_STOPS or 3 + the stop
    std::uint64_t used = 0;         // the room it was last met in
};

// Memory kept by a worker from multiplier to multiplier and room to room.
struct BlockScratch {
    // Systems are kept for rooms to come only where a multiplier's gcd is at
    // least this: with fewer rooms to share them, they are met again too
    // rarely to pay for their memory.
    static constexpr std::int64_t KEPT_FROM_GCD = 8;

    BandedSystem system;  // where kept systems are factored
    std::vector<std::int8_t> kind;
    std::vector<std::uint8_t> shape;
    // A multiplier of a gcd too small to keep its systems meets in every room
    // one like the last it met, the same but for its last rows, where the floor
    // is near: each such multiplier's system resumes the last one's elimination
    // where their rows part (BandedSystem::resume()).
    struct Resumed {
        BandedSystem system;
        BandedFactors factors;
        std::vector<std::int8_t> kind;    // by row
        std::vector<std::uint8_t> shape;  // by column: all its entries hang on
        std::uint64_t used = 0;           // the room it was last met in
    };
    static constexpr std::uint64_t RESUMED_FOR_ROOMS = 4;
    // By the moves, the stakes in units of the gcd, the gcd and the class of the first residue.
    std::map<std::vector<std::int64_t>, Resumed> resumed;
    std::vector<double> visits;
    std::vector<double> inner_sums;  // by step, then member: the sums of the inner rows' visits
    std::vector<std::int64_t> key, next_key, block_key;
    std::vector<std::int64_t> firsts;
    // The factors' patterns, by the band and each step's moves: every
    // multiplier of a progression has the same ones, in units of its gcd.
    std::map<std::vector<std::int64_t>, FactorPattern> patterns;
    // By the pattern's key, the system's and the class of its first residue.
    std::map<std::vector<std::int64_t>, FactoredBlock> kept;
    // Systems let go, whose memory the next ones take: freed, a thread's blocks
    // go back to the system, and each new one cost page faults.
    std::vector<FactoredBlock> spare;
    std::uint64_t room = 0;

    // As each room starts: systems the room before did not meet are let go (a
    // worker takes its rooms in rising order, and passes each system for good).
    void next_room() {
        ++room;
        for (auto at = kept.begin(); at != kept.end();) {
            if (at->second.used + 1 < room) {
                spare.push_back(std::move(at->second));
                at = kept.erase(at);
            } else {
                ++at;
            }
        }
        // A multiplier's first residue with mass may skip a room or two.
        std::erase_if(resumed, [&](const auto& entry) { return entry.second.used + RESUMED_FOR_ROOMS < room; });
    }
    // A new system's place under `wanted`, in the memory of one let go where there is one.
    std::pair<std::map<std::vector<std::int64_t>, FactoredBlock>::iterator, bool> keep(
        const std::vector<std::int64_t>& wanted) {
        const auto found = kept.try_emplace(wanted);
        if (found.second && !spare.empty()) {
            found.first->second = std::move(spare.back());
            spare.pop_back();
        }
        return found;
    }
};

// What a block's visited states add up to: their count and, by step, the
// visits of those that place their stake and of those whose loss stays above
// the floor.
struct BlockTotals {
    std::size_t states = 0;
    std::vector<double> placing, carried;
};

// a / b rounded down, for b > 0.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// Solves the visits of the states at deficits 0..room and steps 0..reach
// (those a session of this multiplier can reach) from the mass in `mass`, by
// deficit, which enters at the first step only (emptied), and hands
// each visited state to book(deficit, step, visits, its stop or nothing,
// whether a loss there ends below the floor), but for the states of the last
// step whose win stays in the block and whose loss stays above the floor: a
// row of those goes to hand_on(first deficits, count, shift, visits), whose
// losses land at each first deficit + shift of the next multiplier. Returns
// their totals. A win of P_WIN and a loss of P_LOSS move within the block as
// the staking rule does, and leave it through the peak, the floor or the last
// step. Where `deepest_reached` is given, it is raised to at least the deepest
// deficit of a state whose visits are not 0 (of a row's widest residue).
template <class Book, class HandOn>
BlockTotals solve_multiplier_block(std::int64_t room, std::size_t reach, const std::vector<std::int64_t>& stake,
                                   const std::vector<std::int64_t>& before, std::vector<double>& mass, double p_win,
                                   const StepStops& stops, BlockScratch& scratch, std::int64_t* deepest_reached,
                                   Book&& book, HandOn&& hand_on) {
    constexpr std::int8_t NOT_A_STATE = 0, ACTIVE = 1, LOSS_STOPS = 2, STOPPED = 3;
    const std::size_t n = stake.size();
    const std::size_t cols = reach + 1;
    const BlockBand band = block_band(stake, reach, room);
    const std::int64_t g = band.g;
    const std::int64_t lowest_phi = -before[reach];
    const BlockMoves moves = block_moves(band, reach);
    const std::vector<std::int64_t>& pattern_key = moves.key;
    const FactorPattern& pattern = block_pattern(band, moves, scratch.patterns);

    // All that a residue's system depends on, in levels m of d = residue + m g:
    // the deepest level within the room, each step's last level placing its
    // stake and last level whose loss stays above the floor, whether the table
    // takes each step's stake, and whether the residue is the peak's own (a win
    // from exactly one stake down reaches the peak only there; residue g stands
    // for residue 0 one level down). A system kept for later rooms is met again
    // by this key alone, so it must hold every stop: multipliers whose stakes
    // are the same in units of their gcd differ in what the table takes.
    const auto key_of = [&](std::int64_t residue, std::vector<std::int64_t>& key) {
        const std::int64_t deepest = floor_div(room - residue, g);
        const auto level = [&](std::int64_t d) {
            return std::clamp<std::int64_t>(floor_div(d - residue, g), -1, deepest);
        };
        key.assign({residue > 0 ? 1 : 0, deepest});
        for (std::size_t k = 0; k <= reach; ++k) {
            key.push_back(level(stops.places_upto[k]));
            key.push_back(level(stops.loss_stops_from[k] - 1));
            key.push_back(stops.fits[k]);
        }
    };

    BlockTotals totals;
    totals.placing.assign(cols, 0.0);
    totals.carried.assign(cols, 0.0);
    // The residues of one key, solved together: their first phi each.
    std::vector<std::int64_t>& firsts = scratch.firsts;
    // The kinds of the rows of the residues in `firsts` into `kind`, and their
    // columns' shapes into `shape`: the kind, and whether a win moves within the
    // block. Returns the first row the floor shapes: a row below the room, a
    // stop of the loss limit, or a loss ending below the floor.
    const auto shape_group = [&](std::size_t levels, std::vector<std::int8_t>& kind, std::vector<std::uint8_t>& shape) {
        const std::size_t rows = levels * cols;
        kind.assign(rows, NOT_A_STATE);
        shape.assign(rows, 0);
        std::size_t floor_row = rows;
        for (std::size_t level = 0; level < levels; ++level) {
            const std::int64_t phi = firsts[0] + static_cast<std::int64_t>(level) * g;
            for (std::size_t k = 0; k <= reach; ++k) {
                const std::size_t row = block_row(level, k, reach);
                const std::int64_t d = phi + before[k];
                if (d < 0) continue;
                std::int8_t kind_here = NOT_A_STATE;
                if (d <= room) {
                    const std::optional<Stop> stopped = stops.stop_at(d, k);
                    kind_here = stopped ? static_cast<std::int8_t>(STOPPED + static_cast<int>(*stopped))
                                : stops.loss_stops_at(d, k) ? LOSS_STOPS
                                                            : ACTIVE;
                }
                if (kind_here == NOT_A_STATE || kind_here == LOSS_STOPS ||
                    kind_here == STOPPED + static_cast<int>(Stop::loss_limit))
                    floor_row = std::min(floor_row, row);
                kind[row] = kind_here;
                const bool plays = kind_here == ACTIVE || kind_here == LOSS_STOPS;
                shape[row] = static_cast<std::uint8_t>(kind_here + (plays && stake[k] < d ? 16 : 0));
            }
        }
        return floor_row;
    };
    // The entries of `system` from the shapes, in its rows from `from_row` on.
    const auto build_group = [&](const std::vector<std::uint8_t>& shape, BandedSystem& system, std::size_t from_row) {
        const std::size_t rows = shape.size();
        // A column's entries lie at most `below` rows after it.
        for (std::size_t row = from_row > band.below ? from_row - band.below : 0; row < rows; ++row) {
            const std::int8_t kind_here = static_cast<std::int8_t>(shape[row] & 15);
            if (kind_here != ACTIVE && kind_here != LOSS_STOPS) continue;
            const std::size_t k = reach - row % cols;
            // A win short of the peak steps back; a loss within the reach steps on, in the same phi.
            if (shape[row] & 16) {
                const auto to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) + band.win_shift[k]);
                if (to >= from_row) system.at(to, row) -= p_win;
            }
            if (kind_here == ACTIVE && k < reach && row >= from_row + 1) system.at(row - 1, row) -= 1.0 - p_win;
        }
    };
    // The system of the residues in `firsts`, built and factored into `factors`, its rows' kinds into `kind`.
    const auto factor_group = [&](std::size_t levels, BandedFactors& factors, std::vector<std::int8_t>& kind) {
        shape_group(levels, kind, scratch.shape);
        scratch.system.reset(levels * cols, band.below, band.above);
        build_group(scratch.shape, scratch.system, 0);
        scratch.system.factor_within(pattern);
        scratch.system.factor(factors);
    };
    // The key of the system of the residues in `firsts`: the moves, the stakes in
    // units of g, what `middle` says, and whether the first residue is 0, g
    // (standing for 0, with a state at the peak's deficit) or between, which
    // have each their own rows at the peak.
    const auto group_key = [&](const std::vector<std::int64_t>& middle) -> const std::vector<std::int64_t>& {
        std::vector<std::int64_t>& key = scratch.block_key;
        key = pattern_key;
        for (std::size_t k = 0; k <= reach; ++k) key.push_back(std::min(stake[k], room + 1) / g);
        key.insert(key.end(), middle.begin(), middle.end());
        const std::int64_t first_residue = firsts[0] - lowest_phi;
        key.push_back(first_residue == 0 ? 0 : first_residue < g ? 1 : 2);
        return key;
    };
    // As factor_group(), resuming the elimination of this multiplier's last system where they part.
    const auto resume_group = [&](std::size_t levels) -> const BlockScratch::Resumed& {
        const std::vector<std::int64_t>& resumed_key = group_key({g});
        BlockScratch::Resumed& last = scratch.resumed[resumed_key];
        last.used = scratch.room;
        const std::size_t floor_row = shape_group(levels, scratch.kind, scratch.shape);
        const std::size_t rows = levels * cols;
        BandedSystem& system = last.system;
        // Rows before checkpoint + below hang on the columns before checkpoint + below + above.
        const std::size_t same_upto = system.checkpoint() + band.below + band.above;
        const bool resumes = system.can_resume(rows) && last.shape.size() >= same_upto &&
                             std::equal(last.shape.begin(), last.shape.begin() + static_cast<std::ptrdiff_t>(same_upto),
                                        scratch.shape.begin());
        if (resumes) {
            system.resume(rows);
        } else {
            system.reset(rows, band.below, band.above);
        }
        build_group(scratch.shape, system, system.resumed_rows_from());
        // The next system of this multiplier meets the floor a few levels higher
        // or lower: its rows part from these there, or a little before.
        const std::size_t margin = (BlockScratch::RESUMED_FOR_ROOMS + 1) * cols + band.below + band.above;
        system.checkpoint_at(floor_row > margin ? floor_row - margin : 0);
        system.factor_within(pattern);
        try {
            system.factor(last.factors);
        } catch (...) {
            scratch.resumed.erase(resumed_key);
            throw;
        }
        std::swap(last.shape, scratch.shape);
        std::swap(last.kind, scratch.kind);
        return last;
    };
    const auto solve_group = [&] {
        if (firsts.empty()) return;
        const std::size_t levels = static_cast<std::size_t>((room - firsts[0]) / g) + 1;
        const std::size_t rows = levels * cols;
        const BandedFactors* factors = nullptr;
        const std::int8_t* kinds = nullptr;
        if (g >= BlockScratch::KEPT_FROM_GCD) {
            // With all the residues' key says: the whole system.
            const auto [found, added] = scratch.keep(group_key(scratch.key));
            FactoredBlock& block = found->second;
            if (added) {
                try {
                    factor_group(levels, block.factors, block.kind);
                } catch (...) {
                    scratch.kept.erase(found);  // never to be met as factored
                    throw;
                }
            }
            block.used = scratch.room;
            factors = &block.factors;
            kinds = block.kind.data();
        } else {
            const BlockScratch::Resumed& resumed = resume_group(levels);
            factors = &resumed.factors;
            kinds = resumed.kind.data();
        }

        const std::size_t count = firsts.size();
        // Residues in a row, as they mostly are: their mass lies side by side.
        const bool consecutive = firsts[count - 1] - firsts[0] + 1 == static_cast<std::int64_t>(count);
        // Sides are solved four to a register: past two, the count is made up with
        // sides of nothing rather than finished in smaller passes.
        const std::size_t stride = count > 2 ? (count + 3) / 4 * 4 : count;
        // Only the first steps' rows are written here: the solve reads the others as 0.
        if (scratch.visits.size() < rows * stride) scratch.visits.resize(rows * stride);
        // Raw pointers in locals: the stores below would otherwise make the compiler load them again.
        double* const visits = scratch.visits.data();
        const double* const masses = mass.data();
        // Row (level, k) of member j lies at deficit firsts[j] + level * g + before[k].
        // Mass enters a multiplier at its first step only (the start, or a loss of
        // the last step of the one before): the other steps' visits all come from
        // the block's own moves.
        // The mass is emptied once the block is solved, all of it at once.
        for (std::size_t level = 0; level < levels; ++level) {
            const std::size_t row = block_row(level, 0, reach);
            double* const side = visits + row * stride;
            std::size_t j = 0;
            if (kinds[row] != NOT_A_STATE) {
                const std::int64_t d0 = static_cast<std::int64_t>(level) * g;
                if (consecutive) {
                    const double* const source = masses + (firsts[0] + d0);
                    for (; j < count; ++j) side[j] = source[j];
                } else {
                    for (; j < count; ++j) side[j] = masses[static_cast<std::size_t>(firsts[j] + d0)];
                }
            }
            for (; j < stride; ++j) side[j] = 0.0;
        }
        // Between the peak, which the first levels' wins reach, and the floor, every
        // row of a level is inner: states whose win stays in the block and whose
        // loss steps on within it, or at the last step on to the next multiplier.
        // The solve sums their visits by step as it finishes each row (member by
        // member; across the members once at the end), and counts those met.
        std::size_t inner_from = 0;
        for (std::size_t k = 0; k <= reach; ++k) {
            const std::int64_t first_inner = floor_div(stake[k] - before[k] - firsts[0], g) + 1;
            inner_from = std::max(inner_from, static_cast<std::size_t>(std::clamp<std::int64_t>(
                                                  first_inner, 0, static_cast<std::int64_t>(levels))));
        }
        const std::int8_t* const beyond =
            std::find_if(kinds + inner_from * cols, kinds + rows, [&](std::int8_t kind) { return kind != ACTIVE; });
        const std::size_t inner_to = static_cast<std::size_t>(beyond - kinds) / cols;
        // By row class (reach - step), then member.
        scratch.inner_sums.assign(cols * stride, 0.0);
        double* const sums = scratch.inner_sums.data();
        RowClassSums inner{.sums = sums, .from_row = inner_from * cols, .to_row = inner_to * cols, .nonzero = 0};
        factors->solve(visits, stride, cols, reach, &inner);
        totals.states += inner.nonzero;
        if (deepest_reached != nullptr)
            for (std::size_t row = rows; row-- > 0;) {
                const double* const v = visits + row * stride;
                if (std::none_of(v, v + count, [](double x) { return x != 0.0; })) continue;
                const auto level = static_cast<std::int64_t>(row / cols);
                const std::int64_t d = firsts[count - 1] + level * g + before[reach - row % cols];
                *deepest_reached = std::max(*deepest_reached, d);
                break;
            }
        // Row by row, every member at once: an inner row's sums, and the hand-on
        // of the last step's; the rest go to book() one by one.
        const auto book_level = [&](std::size_t level) VARNEL_INLINED_LAMBDA {
            for (std::size_t k = 0; k <= reach; ++k) {
                const std::size_t row = block_row(level, k, reach);
                const std::int8_t kind = kinds[row];
                if (kind == NOT_A_STATE) continue;
                const double* const v = visits + row * stride;
                const std::int64_t d0 = static_cast<std::int64_t>(level) * g + before[k];
                if (kind == ACTIVE && stake[k] < firsts[0] + d0) {
                    if (k + 1 == n) hand_on(firsts.data(), count, d0 + stake[k], v);
                    totals.states += add_row_visits(sums + (reach - k) * stride, v, stride);
                    continue;
                }
                if (kind >= STOPPED) {
                    const std::optional<Stop> stop(static_cast<Stop>(kind - STOPPED));
                    for (std::size_t j = 0; j < count; ++j)
                        if (v[j] != 0.0) {
                            ++totals.states;
                            book(firsts[j] + d0, k, v[j], stop, false);
                        }
                    continue;
                }
                double sum = 0;
                for (std::size_t j = 0; j < count; ++j)
                    if (v[j] != 0.0) {
                        ++totals.states;
                        sum += v[j];
                        book(firsts[j] + d0, k, v[j], std::nullopt, kind == LOSS_STOPS);
                    }
                totals.placing[k] += sum;
                if (kind == ACTIVE) totals.carried[k] += sum;
            }
        };
        const auto book_rows = [&]() VARNEL_INLINED_LAMBDA {
            for (std::size_t level = 0; level < inner_from; ++level) book_level(level);
            // The inner levels' sums are the solve's: only the last step's losses are handed on.
            if (reach + 1 == n)
                for (std::size_t level = inner_from; level < inner_to; ++level) {
                    const std::int64_t d0 = static_cast<std::int64_t>(level) * g + before[reach];
                    hand_on(firsts.data(), count, d0 + stake[reach], visits + block_row(level, reach, reach) * stride);
                }
            for (std::size_t level = inner_to; level < levels; ++level) book_level(level);
        };
#ifdef VARNEL_QUADS
        // Compiled a second time for AVX2: the hand-on, and the sums of the rows near
        // the peak and the floor, in vectors of four (2 % at 10,000 units).
        static const bool avx2 = numeric::cpu_has_avx2();
        if (avx2)
            [&]() VARNEL_TARGET_AVX2 { book_rows(); }();
        else
#endif
            book_rows();
        for (std::size_t k = 0; k <= reach; ++k) {
            double sum = 0;
            for (std::size_t j = 0; j < stride; ++j) sum += sums[(reach - k) * stride + j];
            totals.placing[k] += sum;
            totals.carried[k] += sum;
        }
        firsts.clear();
    };

    firsts.clear();
    // Residue 0 holds the peak itself, deficit 0, which no move enters. Where no
    // mass starts there (past the first multiplier), it is taken as residue g,
    // its states one level down: its system is then that of the residues just
    // before it, and it joins their group instead of being solved alone.
    const bool peak_empty = mass[0] == 0.0;
    for (std::int64_t residue = peak_empty ? 1 : 0; residue < g + (peak_empty ? 1 : 0); ++residue) {
        // The lowest phi of this residue (deficits d = phi + before[k] share phi's
        // residue; the stakes before the reach are whole multiples of g).
        const std::int64_t first = lowest_phi + residue;
        if (first > room) continue;
        bool has_mass = false;  // at the first step, the only one mass enters at
        for (std::int64_t d = residue; d <= room && !has_mass; d += g)
            has_mass = mass[static_cast<std::size_t>(d)] != 0.0;
        if (!has_mass) continue;
        key_of(residue, scratch.next_key);
        if (scratch.next_key != scratch.key) {
            solve_group();
            std::swap(scratch.key, scratch.next_key);
        }
        firsts.push_back(first);
    }
    solve_group();
    std::fill(mass.begin(), mass.begin() + room + 1, 0.0);
    return totals;
}

}  // namespace varnel::analysis
