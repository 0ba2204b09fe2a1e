/*
 * Plays the sessions chunk by chunk and keeps only running totals: a tally per stop, and the sums
 * and sums of squares of the net result and of the spins. Once the last chunk is added, the
 * shares, means and half-widths all come from these totals, so no outcome outlives its chunk.
 */
#include "analysis/monte_carlo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/parallel_parts.hpp"
#include "analysis/sessions.hpp"
#include "pyglue/error.hpp"

namespace varnel::analysis {

namespace {
constexpr double Z95 = 1.959963984540054;
// Sessions played between two summings: memory stays small whatever the count.
constexpr std::uint64_t CHUNK = 1 << 16;
}  // namespace

pyglue::Ref monte_carlo(const Setting& setting, Py_ssize_t sessions, std::size_t states_seen) {
    if (sessions > MAX_MC_SESSIONS)
        pyglue::raise_format(PyExc_ValueError,
                             "mc_sessions must be at most 2**30 (%zd): beyond it the 95 %% half-widths, already "
                             "below 0.00003, change no figure",
                             MAX_MC_SESSIONS);
    const SeedRange seeds(pyglue::check(PyLong_FromLong(1)).get(), sessions);
    const auto count = static_cast<std::uint64_t>(sessions);
    const double n = static_cast<double>(sessions);
    // Indexed by the integer value of Stop, so its enumerators must stay within 0 to 3.
    double stops[4] = {};
    double net_sum = 0, net_sq = 0, spin_sum = 0, spin_sq = 0;
    const double start = NativeMoney::round2(setting.balance);
    // Summed in the sessions' order, whatever the threads: the figures never change.
    for (std::uint64_t begin = 0; begin < count; begin += CHUNK) {
        // The last chunk is cut at the count: 100,000 sessions are played as 65,536 and then
        // 34,464.
        const auto chunk = play_sessions(setting, seeds, begin, std::min(begin + CHUNK, count),
                                         all_cores());
        for (const SessionOutcome& o : chunk) {
            stops[static_cast<int>(o.stop)] += 1;
            const double net = o.final_balance - start;
            net_sum += net;
            net_sq += net * net;
            spin_sum += static_cast<double>(o.spins);
            spin_sq += static_cast<double>(o.spins) * static_cast<double>(o.spins);
        }
    }
    const auto share = [&](Stop s) { return stops[static_cast<int>(s)] / n; };
    // Normal approximation for a proportion: a share of 0.5 over 10,000 sessions gives about
    // 0.0098, a share of 0 or 1 gives 0.
    const auto share_ci = [&](Stop s) { return Z95 * std::sqrt(share(s) * (1 - share(s)) / n); };
    const auto mean_ci = [&](double sum, double sq) {
        const double mean = sum / n;
        // Sample variance from the two sums: nets of 10 and -10 give 200. Rounding can take the
        // difference slightly below 0, which the square root would turn into NaN; a single session
        // has no spread to divide by n - 1.
        const double variance = n > 1 ? std::max(0.0, (sq - n * mean * mean) / (n - 1)) : 0.0;
        return Z95 * std::sqrt(variance / n);
    };
    // The format is matched to the arguments by position and type, unchecked by the compiler: "n"
    // needs a Py_ssize_t, hence the cast of states_seen.
    return pyglue::check(Py_BuildValue(
        "{s:s,s:n,s:n,s:d,s:d,s:d,s:d,s:d,s:d,s:{s:d,s:d,s:d,s:d,s:d,s:d}}", "method", "monte carlo", "states",
        static_cast<Py_ssize_t>(states_seen), "sessions", sessions, "p_goal", share(Stop::goal), "p_loss_limit",
        share(Stop::loss_limit), "p_table_max", share(Stop::table_max), "p_floor", share(Stop::floor),
        "expected_net", net_sum / n, "expected_spins", spin_sum / n, "ci", "p_goal", share_ci(Stop::goal),
        "p_loss_limit", share_ci(Stop::loss_limit), "p_table_max", share_ci(Stop::table_max), "p_floor",
        share_ci(Stop::floor), "expected_net", mean_ci(net_sum, net_sq), "expected_spins",
        mean_ci(spin_sum, spin_sq)));
}

}  // namespace varnel::analysis
