// The exact law of a session solved peak by peak. A session at its peak
// balance P (step 0, multiplier 1) plays an excursion below P that ends when a
// win lifts the balance back to P or above (a new peak, or the goal) or when a
// stop holds. What happens below P depends on P only through the room left to
// the loss floor, so each peak's excursion is solved alone, on its own core,
// with its states indexed by arithmetic (deficit below the peak, step,
// multiplier): no hashing, and memory for one multiplier's states at a time.
//
// Within one multiplier, a loss keeps phi = deficit - (the stakes of the
// steps before) and moves one step on; a win lowers phi, or keeps it where
// two neighbouring stakes are equal. With stakes that never fall from one
// step to the next, states taken in falling phi are in the chain's order,
// and the states of one phi form a path that a tridiagonal solve settles.
// Where a stake falls, a win raises phi: that multiplier's states are solved
// as one banded system (multiplier_block.hpp).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/cents_money.hpp"
#include "analysis/session_law.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

class ExcursionSolver {
public:
    // The solver for `setting`, or nothing when its stakes grow too slowly
    // to be tabled.
    static std::optional<ExcursionSolver> plan(const Setting& setting);

    // A bound on the work below all the peaks, in states of a path, worked out
    // from the stake table alone, before any state is met: a bound on the
    // states, each weighted by what its multiplier's solve costs a state.
    double work() const { return work_; }
    // The bound on the states alone; it bounds any chain of the setting.
    double states() const { return states_; }

    // Throws pyglue::PyErrOccurred when the work was stopped by a signal or
    // by the progress callback.
    SessionLaw solve(BackgroundWork& background) const;

private:
    struct Excursion;

    ExcursionSolver(const Setting& setting, Limits<SessionCents> limits);
    bool table_stakes(const Setting& setting);
    std::int64_t room(std::int64_t peak) const;  // in units, -1 when no stake fits
    void run(std::int64_t peak, Excursion& out, const BackgroundWork& background) const;

    Limits<SessionCents> limits_;
    std::int64_t start_ = 0;  // cents
    std::int64_t floor_ = 0;  // cents
    std::int64_t unit_ = 1;   // cents: every stake is a whole number of units
    std::size_t steps_ = 0;
    // stake_[(c - 1) * steps_ + k] in units for multiplier c and step k, and
    // whether the table takes it.
    std::vector<std::int64_t> stake_;
    std::vector<std::int64_t> stake_cents_;
    std::vector<std::uint8_t> fits_table_;
    std::vector<double> state_cost_;  // by multiplier: the work of a state, in states of a path
    std::size_t layers_ = 0;
    std::int64_t peaks_ = 0;  // peaks start + j * unit below the goal
    double work_ = 0;
    double states_ = 0;
};

}  // namespace varnel::analysis
