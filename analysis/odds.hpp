// The odds of a setting, as plain data: the method chosen from bounds before
// any solve, then the exact law (by excursions or by the general chain), or a
// sample of seeded sessions where no exact method fits its bounds. All the
// work runs under the caller's one BackgroundWork, so Ctrl-C, progress and a
// time budget cover the whole of it, the stake table's setup included.
#pragma once
#include <cstdint>
#include <optional>

#include "analysis/background_work.hpp"
#include "analysis/excursions.hpp"
#include "analysis/general_chain.hpp"
#include "analysis/sample.hpp"
#include "analysis/session_law.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

enum class Method { excursions, chain, sample };

struct OddsRequest {
    double max_states;              // the widest bound on the states an exact method may take
    bool general = false;           // the general chain even where excursions serve (to compare them)
    bool spins_law = false;         // the spin-length ladder, where the states are few
    // Where no exact method fits: this many sessions, or else as many as this
    // many seconds allow, or no sample when both are 0.
    std::uint64_t sample_sessions = 0;
    double sample_seconds = 0;
};

// The method, chosen before any state is met, and the bound that chose it.
struct OddsPlan {
    std::optional<Method> method;  // nothing: no exact method fits and no sample was asked
    double states_bound;           // on the states of any chain of the setting (inf: past what can be tabled)
    // The work the excursions are expected to take, from two peaks solved
    // first; the bound where none was tried. The method is chosen by it.
    double states_expected;
    std::optional<ExcursionSolver> solver;
};

struct Odds {
    Method method;
    double states_bound;
    double states_expected;
    SessionLaw law;                        // exact, or the sample's shares and means
    std::optional<SpinsLadder> spins_over;  // exact only
    std::optional<Sample> sample;          // the sample's count and intervals
};

// The solver by excursions for `setting`, its stake table made on the work's
// thread; nothing where the progression or its table is too long for it.
std::optional<ExcursionSolver> plan_excursions(const Setting& setting, BackgroundWork& work);

// The bound counts states at multipliers too rare to follow: two peaks solved
// first tell the work, and are kept for the solve. Each try stops after a few
// tenths of a second of states; cut short, it leaves the bound to tell the work.
void try_peaks(ExcursionSolver& solver, BackgroundWork& work);

// The choice of method; the stake table is made here, on the work's thread.
OddsPlan plan_odds(const Setting& setting, const OddsRequest& request, BackgroundWork& work);

// The odds by the planned method; nothing when none was planned or the work timed out.
// Throws pyglue::PyErrOccurred when Ctrl-C or the progress callback stopped the work.
std::optional<Odds> work_out_odds(const Setting& setting, const OddsPlan& plan, const OddsRequest& request,
                                  BackgroundWork& work);

}  // namespace varnel::analysis
