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
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/cents_money.hpp"
#include "analysis/excursion.hpp"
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

    // Whether neighbouring rooms are solved at once, four to a vector
    // (run_lanes()): where no multiplier's stakes fall and the processor has
    // AVX2, unless turned off. Either way the figures are the
    // same to the bit; the tests compare the two.
    bool lanes() const { return lanes_fit_ && lanes_serve(); }
    static bool lanes_serve();  // whether the processor runs them
    void turn_off_lanes() { lanes_fit_ = false; }

    // Solves the narrowest and the widest peak's excursions, kept for solve():
    // the states they meet against their bounds tell the work of every peak far
    // better than the bound, which counts states at multipliers too rarely
    // reached to be followed. A try stops past max_states states met; cut
    // short, it tells nothing, and the bound stands.
    void try_peaks(std::size_t max_states, BackgroundWork& background);
    // After try_peaks(), how many first multipliers every other peak takes from the widest one's.
    std::size_t shared_layers() const { return shared_ ? shared_->layers : 0; }
    // After try_peaks(), the expected work of the whole solve, in the measure of work().
    double expected_work() const;

    // Throws pyglue::PyErrOccurred when the work was stopped by a signal or
    // by the progress callback.
    SessionLaw solve(BackgroundWork& background) const;

    // The laws of the settings of `family`, which differ from this solver's own
    // only in their goal and loss limit, none reaching wider. Where every amount
    // is a whole number of quarters, the session's floats are exact and an
    // excursion depends on its room alone: each room is solved once, in rising
    // order, and lent to every setting that has a peak with that room, so a whole
    // curve of loss limits or goals costs little more than its widest setting.
    // Otherwise each setting is solved on its own. Nothing where the work was
    // stopped (its budget, Ctrl-C) before that setting's law was complete, or
    // whose rooms pass max_work, counted from the narrowest room up.
    std::vector<std::optional<SessionLaw>> solve_family(const std::vector<Setting>& family, double max_work,
                                                        BackgroundWork& background) const;

private:
    // Sessions reach high multipliers ever more rarely, and every multiplier
    // costs a pass over the room: one that a visit of the peak reaches less
    // often than this is not followed. Its mass is summed, and every answer
    // gives the sum, so the figures are exact to within it (about 1e-18 at
    // 5000 units).
    static constexpr double NEGLIGIBLE_LAYER_MASS = 1e-20;
    // Rooms solved at once by run_lanes().
    static constexpr std::size_t LANES = 4;

    struct RoomBound {
        double states = 0;
        double work = 0;
    };
    struct TriedShare {
        std::int64_t room = 0;
        double share = 1;  // of its bound's states that a tried room met
    };

    ExcursionSolver(const Setting& setting, Limits<SessionCents> limits);
    static Limits<SessionCents> limits_of(const Setting& setting);
    bool table_stakes(const Setting& setting);
    std::int64_t room(std::int64_t peak) const;  // in units, -1 when no stake fits
    // One multiplier's stakes in units, capped at `cap`: a wider one is never
    // placed, and the cap keeps sums small. Returns the sum of all but the last,
    // how far phi of step 0 at deficit 0 lies into a multiplier's marks.
    std::int64_t capped_stakes(std::size_t layer, std::int64_t cap, std::vector<std::int64_t>& into) const;
    // The first multipliers' work, the same below every peak whose room is at
    // least `from_room`: their mass thins out to exactly 0 (it underflows) far
    // above that room's floor, so the floor changes none of their states. Where
    // stakes fall, those multipliers cost the most a state (their few residues
    // are solved one or two at a time, their systems shaped for every room):
    // solved once, below the widest peak, they start every other excursion.
    struct SharedLayers {
        std::size_t layers = 0;  // multipliers 0 .. layers - 1
        std::int64_t from_room = 0;
        // What run() holds as the next multiplier starts, for the widest room.
        std::vector<double> exits, entry;
        std::array<std::vector<double>, 4> stopped;
        std::vector<std::uint8_t> marked;
        double spins = 0, staked_cents = 0, next_layer_mass = 0;
        std::size_t states = 0;
    };
    // The excursion below `peak`. Past max_states states met, it stops at the
    // next multiplier, cut short (a tried peak's cost is capped so). Where
    // `capture` is given, its first multipliers whose stakes fall and that
    // every room from capture->from_room on meets alike are kept there;
    // otherwise the shared ones (shared_) start it where its room allows.
    void run(std::int64_t peak, std::size_t max_states, Excursion& out, const BackgroundWork& background,
             SharedLayers* capture = nullptr) const;
    // The excursions of rooms first_room .. first_room + LANES - 1, each the
    // same as run() gives it, where lanes_fit_; all cut short where the first passes max_states.
    void run_lanes(std::int64_t first_room, std::size_t max_states, std::array<Excursion, LANES>& out,
                   const BackgroundWork& background) const;
    // run_lanes() with its mass laid out by phi (else by deficit): compiled for
    // AVX2, which a template's declaration must say.
    template <bool BY_PHI>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __attribute__((target("avx2")))
#endif
    void run_lanes_laid(std::int64_t first_room, std::int64_t widest_offset, std::size_t max_states,
                        std::array<Excursion, LANES>& out, const BackgroundWork& background) const;
    // The excursions of rooms first_room .. first_room + count - 1 (count at
    // most LANES), by lanes where they fit and the processor serves them.
    void run_rooms(std::int64_t first_room, std::size_t count, std::size_t max_states,
                   std::array<Excursion, LANES>& out, const BackgroundWork& background) const;
    static constexpr std::size_t NO_STATE_CAP = static_cast<std::size_t>(-1);
    SessionLaw at_once(const Limits<SessionCents>& limits) const;  // a setting with no peak below its goal
    // The bound of one room, from sums over the stakes up to it: each room's
    // in a step of the search, where a setting has up to 250,000 stakes and
    // tens of thousands of peaks.
    RoomBound room_bound(std::int64_t r) const;
    void sum_stakes_for_bounds();
    // The expected work of an excursion with room r: its bound, scaled by the
    // share of their bounds that the tried rooms met (interpolated between them).
    double room_work(std::int64_t r) const;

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
    // By stake in rising order, the sums over the stakes up to it: how many,
    // their units, their states' costs and each stake times its cost (first, all 0).
    struct BoundSums {
        std::int64_t stake = 0;
        double count = 0, stakes = 0, costs = 0, stake_costs = 0;
    };
    std::vector<BoundSums> bound_sums_;
    // Whether no multiplier's stake that fits the widest room falls from the
    // step before, and every first stake is above 0: then run_lanes() serves.
    bool lanes_fit_ = false;
    std::size_t layers_ = 0;
    std::int64_t peaks_ = 0;  // peaks start + j * unit below the goal
    double work_ = 0;
    double states_ = 0;
    // Excursions already solved, by room: the narrowest and the widest peak's, once tried.
    std::vector<std::pair<std::int64_t, std::shared_ptr<const Excursion>>> tried_;
    TriedShare widest_, narrowest_;
    std::shared_ptr<const SharedLayers> shared_;  // kept by try_peaks(), from the widest peak
};

}  // namespace varnel::analysis
