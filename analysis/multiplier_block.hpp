// One multiplier's states below a peak, solved at once where a stake falls
// from one step to the next. A win then raises phi (deficit - the stakes of the
// steps before), so the states are no longer a path in falling phi: they are
// one system, ordered by (phi, step), whose entries lie in a band as wide as
// the largest move of phi. Every stake of the multiplier is a multiple of
// their gcd g, so deficits of different residues mod g never meet: each
// residue is its own system, and in units of g its band does not widen with
// the multiplier.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

#include "analysis/banded_system.hpp"
#include "strategy/live/limits.hpp"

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
// below and above the diagonal, in rows of (phi / g, step).
struct BlockBand {
    std::int64_t g = 1;
    std::vector<std::ptrdiff_t> win_shift;
    std::size_t below = 1, above = 0;
};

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
        const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(dphi / band.g) * cols - (k == 0 ? 0 : 1);
        band.win_shift[k] = shift;
        if (shift > 0) band.below = std::max(band.below, static_cast<std::size_t>(shift));
        if (shift < 0) band.above = std::max(band.above, static_cast<std::size_t>(-shift));
    }
    return band;
}

// Memory kept across the multipliers of one excursion.
struct BlockScratch {
    BandedSystem system;
    std::vector<double> visits;
    std::vector<std::int8_t> kind;  // by row: NOT_A_STATE, ACTIVE, LOSS_STOPS or 3 + the stop
};

// Solves the visits of the states at deficits 0..room and steps 0..reach
// (those a session of this multiplier can reach) from the mass in `mass`
// (by deficit * steps + step, emptied), and hands each visited state to
// book(deficit, step, visits, its stop or nothing, whether a loss there ends
// below the floor). `stop_at(d, k)` and `loss_stops_at(d, k)` are the stop
// rules; a win of P_WIN and a loss of P_LOSS move within the block as the
// staking rule does, and leave it through the peak, the floor or the last step.
template <class StopAt, class LossStopsAt, class Book>
void solve_multiplier_block(std::int64_t room, std::size_t reach, const std::vector<std::int64_t>& stake,
                            const std::vector<std::int64_t>& before, std::vector<double>& mass, double p_win,
                            BlockScratch& scratch, StopAt&& stop_at, LossStopsAt&& loss_stops_at, Book&& book) {
    constexpr std::int8_t NOT_A_STATE = 0, ACTIVE = 1, LOSS_STOPS = 2, STOPPED = 3;
    const std::size_t n = stake.size();
    const std::size_t cols = reach + 1;
    const BlockBand band = block_band(stake, reach, room);
    const std::int64_t g = band.g;
    const std::int64_t lowest_phi = -before[reach];

    for (std::int64_t residue = 0; residue < g; ++residue) {
        // The lowest phi of this residue (deficits d = phi + before[k] share phi's residue).
        const std::int64_t first = lowest_phi + (((residue - lowest_phi) % g) + g) % g;
        if (first > room) continue;
        const std::size_t levels = static_cast<std::size_t>((room - first) / g) + 1;
        const std::size_t rows = levels * cols;
        bool has_mass = false;
        for (std::int64_t d = residue; d <= room && !has_mass; d += g)
            for (std::size_t k = 0; k <= reach; ++k)
                has_mass = has_mass || mass[static_cast<std::size_t>(d) * n + k] != 0.0;
        if (!has_mass) continue;

        scratch.system.reset(rows, band.below, band.above);
        scratch.visits.assign(rows, 0.0);
        scratch.kind.assign(rows, NOT_A_STATE);
        for (std::size_t level = 0; level < levels; ++level) {
            const std::int64_t phi = first + static_cast<std::int64_t>(level) * g;
            for (std::size_t k = 0; k <= reach; ++k) {
                const std::int64_t d = phi + before[k];
                if (d < 0 || d > room) continue;
                const std::size_t row = level * cols + k;
                double& source = mass[static_cast<std::size_t>(d) * n + k];
                scratch.visits[row] = source;
                source = 0.0;
                if (const std::optional<Stop> stops = stop_at(d, k)) {
                    scratch.kind[row] = static_cast<std::int8_t>(STOPPED + static_cast<int>(*stops));
                    continue;
                }
                const bool loss_stops = loss_stops_at(d, k);
                scratch.kind[row] = loss_stops ? LOSS_STOPS : ACTIVE;
                // A win short of the peak steps back; a loss within the reach steps on, in the same phi.
                if (stake[k] < d) {
                    const auto to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) + band.win_shift[k]);
                    scratch.system.at(to, row) -= p_win;
                }
                if (!loss_stops && k < reach) scratch.system.at(row + 1, row) -= 1.0 - p_win;
            }
        }
        scratch.system.solve(scratch.visits);
        for (std::size_t row = 0; row < rows; ++row) {
            const double v = scratch.visits[row];
            if (v == 0.0 || scratch.kind[row] == NOT_A_STATE) continue;
            const std::size_t k = row % cols;
            const std::int64_t d = first + static_cast<std::int64_t>(row / cols) * g + before[k];
            const std::int8_t kind = scratch.kind[row];
            book(d, k, v, kind >= STOPPED ? std::optional<Stop>(static_cast<Stop>(kind - STOPPED)) : std::nullopt,
                 kind == LOSS_STOPS);
        }
    }
}

}  // namespace varnel::analysis
