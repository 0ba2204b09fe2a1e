// varnel_lab: the strategy studied natively, for players and tools. Many
// seeded sessions of one setting on the native table, and the exact odds of
// the setting. The host's modules never import it.
#include <Python.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/best_possible.hpp"
#include "analysis/classic_progressions.hpp"
#include "analysis/cents_money.hpp"
#include "analysis/exact_odds.hpp"
#include "analysis/excursions.hpp"
#include "analysis/machine_memory.hpp"
#include "analysis/native_table.hpp"
#include "analysis/seed_range.hpp"
#include "analysis/sessions.hpp"
#include "analysis/setting_args.hpp"
#include "pyglue/error.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/module_init.hpp"

namespace varnel::analysis {
namespace {

using pyglue::check;
using pyglue::Ref;

// A bound on the states the excursions may visit by default: some seconds of work on two cores.
constexpr Py_ssize_t DEFAULT_MAX_STATES = 2'000'000'000;
// More states than this is more time than one call may take.
constexpr Py_ssize_t MAX_STATES_LIMIT = 20'000'000'000;
// The general chain keeps every state in memory (about 100 bytes each).
constexpr Py_ssize_t CHAIN_STATES_LIMIT = 5'000'000;
// A grid cell or a base unit is one setting among many: each gets a smaller bound.
constexpr Py_ssize_t GRID_CELL_STATES = 20'000'000;
constexpr std::size_t GRID_SIDE = 64;
// The length of a session is worked out spin by spin over every state: for
// settings up to this bound on the states, and this many state-spins.
constexpr Py_ssize_t SURVIVAL_STATES = 150'000;
constexpr double SURVIVAL_WORK = 3e8;
constexpr Py_ssize_t DEFAULT_MC_SESSIONS = 100'000;
constexpr double Z95 = 1.959963984540054;

// What one session's result costs until the list is handed back: its native
// outcome, its row (a tuple of six) and the row's numbers: about 240 bytes
// measured.
constexpr std::uint64_t BYTES_PER_SESSION = 256;

// Rows made, or numbers read, between two looks at Ctrl-C: a few milliseconds.
constexpr std::uint64_t ITEMS_PER_SIGNAL_LOOK = 1 << 14;

// All the results must be held at once: a count the machine cannot hold is
// refused before any session is played.
void refuse_beyond_memory(Py_ssize_t sessions) {
    const std::uint64_t memory = physical_memory_bytes();
    if (memory != 0 && static_cast<std::uint64_t>(sessions) > memory / BYTES_PER_SESSION)
        pyglue::raise_format(PyExc_MemoryError,
                             "%zd sessions would need about %llu MiB for their results, more than this machine's "
                             "%llu MiB",
                             sessions,
                             static_cast<unsigned long long>(static_cast<std::uint64_t>(sessions) /
                                                             (std::uint64_t{1} << 20) * BYTES_PER_SESSION),
                             static_cast<unsigned long long>(memory >> 20));
}

// None: the engine's worker threads; otherwise at least 1, and no more than the machine runs at once.
unsigned threads_of(PyObject* threads) {
    if (threads == Py_None) return worker_threads();
    const Py_ssize_t n = PyNumber_AsSsize_t(threads, PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (n < 1) pyglue::raise(PyExc_ValueError, "threads must be at least 1");
    return static_cast<unsigned>(std::min<Py_ssize_t>(n, std::max(std::thread::hardware_concurrency(), 1u)));
}

PyObject* progress_of(PyObject* progress) {
    if (progress == Py_None) return nullptr;
    if (!PyCallable_Check(progress)) pyglue::raise(PyExc_TypeError, "progress must be callable or None");
    return progress;
}

// The session's row: (seed, outcome, stop, final_balance, spins, max_drawdown).
Ref row_of(const SessionOutcome& o, Ref seed) {
    // Interned: a million rows share eight strings.
    Ref outcome = check(PyUnicode_InternFromString(o.outcome));
    Ref stop = check(PyUnicode_InternFromString(stop_name(o.stop)));
    return check(Py_BuildValue("(NNNdLd)", seed.release(), outcome.release(), stop.release(), o.final_balance,
                               o.spins, o.max_drawdown));
}

PyObject* play_sessions(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",       "progression", "base_unit", "balance", "goal",
                                         "loss_limit", "table_max",   "seed",      "sessions", "threads",
                                         "progress",   nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max, *seed_arg;
        PyObject* threads = Py_None;
        PyObject* progress = Py_None;
        Py_ssize_t sessions;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOOO!n|$OO:play_sessions", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goal, &loss_limit,
                                         &table_max, &PyLong_Type, &seed_arg, &sessions, &threads, &progress))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        if (sessions < 0) pyglue::raise(PyExc_ValueError, "sessions must not be negative");
        // An int subclass seeds random.Random by its int value: so does it here.
        Ref seed = check(PyNumber_Index(seed_arg));
        const SeedRange seeds(seed.get(), sessions);
        const unsigned thread_count = threads_of(threads);
        PyObject* const reporting = progress_of(progress);
        refuse_beyond_memory(sessions);

        const auto count = static_cast<std::uint64_t>(sessions);
        const std::vector<SessionOutcome> outcomes = play_sessions(setting, seeds, 0, count, thread_count, reporting);
        Ref list = check(PyList_New(sessions));
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i % ITEMS_PER_SIGNAL_LOOK == 0) pyglue::check_status(PyErr_CheckSignals());
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), row_of(outcomes[i], seeds.value(i)).release());
        }
        return list;
    });
}

PyObject* replay(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",       "progression", "base_unit", "balance", "goal",
                                         "loss_limit", "table_max",   "numbers",   nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max, *numbers;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOOO:replay", const_cast<char**>(keywords), &mode,
                                         &progression, &base_unit, &balance, &goal, &loss_limit, &table_max,
                                         &numbers))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        std::vector<int> spins;
        pyglue::for_each(numbers, [&](PyObject* number) {
            int overflow = 0;
            const long n = PyLong_AsLongAndOverflow(number, &overflow);
            if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
            if (overflow != 0 || n < 0 || n > 36)
                pyglue::raise_format(PyExc_ValueError, "%R is not a pocket from 0 to 36", number);
            if (spins.size() % ITEMS_PER_SIGNAL_LOOK == 0) pyglue::check_status(PyErr_CheckSignals());
            spins.push_back(static_cast<int>(n));
        });
        if (spins.size() <= static_cast<std::size_t>(HISTORY))
            pyglue::raise_format(PyExc_ValueError, "needs more than %d numbers: the first %d are the table's history",
                                 HISTORY, HISTORY);

        const Replay r = replay_session(setting, spins);
        Ref stakes = check(PyList_New(static_cast<Py_ssize_t>(r.stakes.size())));
        for (std::size_t i = 0; i < r.stakes.size(); ++i)
            PyList_SET_ITEM(stakes.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(r.stakes[i])).release());
        return check(Py_BuildValue("(zsdLddO)", r.outcome, r.stop ? stop_name(*r.stop) : "ran_out",
                                   r.final_balance, r.spins, r.max_drawdown, r.next_stake, stakes.get()));
    });
}

// The distribution of the net result, as (net, probability) pairs.
Ref net_law_list(const std::vector<std::pair<std::int64_t, double>>& law) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(law.size())));
    for (std::size_t i = 0; i < law.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        check(Py_BuildValue("(dd)", currency_of(law[i].first), law[i].second)).release());
    return list;
}

// Past this many sessions the 95 % half-widths are below 0.00003 on every
// share: more would change no figure anyone reads, only make the wait longer.
constexpr Py_ssize_t MAX_MC_SESSIONS = Py_ssize_t{1} << 30;
// Sessions played between two summings: memory stays small whatever the count.
constexpr std::uint64_t MC_CHUNK = 1 << 17;  // the default sample is one chunk: its progress is whole

// Shares and means of many seeded sessions, with their 95 % half-widths, and
// the distribution of their net results.
Ref monte_carlo(const Setting& setting, Py_ssize_t sessions, PyObject* progress) {
    const SeedRange seeds(check(PyLong_FromLong(1)).get(), sessions);
    const auto total = static_cast<std::uint64_t>(sessions);
    const double n = static_cast<double>(sessions);
    double count[4] = {};
    struct Mean {
        double sum = 0, squares = 0;
        void add(double x) {
            sum += x;
            squares += x * x;
        }
    } net, spins, staked;
    const std::int64_t start = CentsMoney::round2(setting.balance);
    std::map<std::int64_t, double> net_law;
    // Summed in the sessions' order, whatever the threads: the figures never change.
    for (std::uint64_t begin = 0; begin < total; begin += MC_CHUNK) {
        for (const SessionOutcome& o : play_sessions(setting, seeds, begin, std::min(begin + MC_CHUNK, total),
                                                     worker_threads(), progress)) {
            count[static_cast<int>(o.stop)] += 1;
            const std::int64_t net_cents = CentsMoney::round2(o.final_balance) - start;
            net_law[net_cents] += 1 / n;
            net.add(currency_of(net_cents));
            spins.add(static_cast<double>(o.spins));
            staked.add(o.staked);
        }
    }
    const auto share = [&](Stop s) { return count[static_cast<int>(s)] / n; };
    const auto share_ci = [&](Stop s) { return Z95 * std::sqrt(share(s) * (1 - share(s)) / n); };
    const auto mean_ci = [&](const Mean& m) {
        const double mean = m.sum / n;
        const double variance = n > 1 ? std::max(0.0, (m.squares - n * mean * mean) / (n - 1)) : 0.0;
        return Z95 * std::sqrt(variance / n);
    };
    Ref odds = check(Py_BuildValue(
        "{s:s,s:n,s:d,s:d,s:d,s:d,s:d,s:d,s:d,s:{s:d,s:d,s:d,s:d,s:d,s:d,s:d}}", "method", "monte carlo",
        "sessions", sessions, "p_goal", share(Stop::goal), "p_loss_limit", share(Stop::loss_limit), "p_table_max",
        share(Stop::table_max), "p_floor", share(Stop::floor), "expected_net", net.sum / n, "expected_spins",
        spins.sum / n, "expected_staked", staked.sum / n, "ci", "p_goal", share_ci(Stop::goal), "p_loss_limit",
        share_ci(Stop::loss_limit), "p_table_max", share_ci(Stop::table_max), "p_floor", share_ci(Stop::floor),
        "expected_net", mean_ci(net), "expected_spins", mean_ci(spins), "expected_staked", mean_ci(staked)));
    const std::vector<std::pair<std::int64_t, double>> law(net_law.begin(), net_law.end());
    pyglue::check_status(PyDict_SetItemString(odds.get(), "net_law", net_law_list(law).get()));
    return odds;
}

Ref law_dict(const SessionLaw& law, const char* solver) {
    Ref odds = check(Py_BuildValue("{s:s,s:s,s:n,s:d,s:d,s:d,s:d,s:d,s:d,s:d}", "method", "exact", "solver", solver,
                                   "states", static_cast<Py_ssize_t>(law.states), "p_goal", law.p(Stop::goal),
                                   "p_loss_limit", law.p(Stop::loss_limit), "p_table_max", law.p(Stop::table_max),
                                   "p_floor", law.p(Stop::floor), "expected_net", law.expected_net,
                                   "expected_spins", law.expected_spins, "expected_staked", law.expected_staked));
    if (!law.net_law.empty())
        pyglue::check_status(PyDict_SetItemString(odds.get(), "net_law", net_law_list(law.net_law).get()));
    return odds;
}

// The bound on the states that chose the method, beside the states met.
void set_bound(const Ref& odds, double bound) {
    pyglue::check_status(PyDict_SetItemString(odds.get(), "states_bound", check(PyFloat_FromDouble(bound)).get()));
}

// The exact law of a setting when its bound on the states is at most
// `max_states` (and, given a budget, when it is done in time); nothing otherwise.
// `general` takes the general chain even where excursions would serve (to compare them).
std::optional<Ref> solve_exactly(const Setting& setting, Py_ssize_t max_states, PyObject* progress,
                                 std::optional<double> seconds = std::nullopt, bool general = false,
                                 bool spins_law = false) {
    const auto plan = ExcursionSolver::plan(setting);
    if (!plan || plan->work() > static_cast<double>(max_states)) return std::nullopt;
    std::optional<Ref> odds;
    if (!general) {
        BackgroundWork background(progress);
        if (seconds) background.set_time_budget(*seconds);
        const SessionLaw law = plan->solve(background);
        if (background.timed_out()) return std::nullopt;
        odds = law_dict(law, "excursions");
    } else if (const auto law = solve_by_chain(setting, static_cast<std::size_t>(std::min(max_states, CHAIN_STATES_LIMIT)))) {
        odds = law_dict(*law, "chain");
    } else {
        return std::nullopt;
    }
    set_bound(*odds, plan->work());
    // The length of a session, spin by spin, where the states and their spins are few.
    if (spins_law && plan->states() <= SURVIVAL_STATES) {
        if (const auto ladder = spins_survival(setting, static_cast<std::size_t>(SURVIVAL_STATES), SURVIVAL_WORK)) {
            Ref list = check(PyList_New(0));
            for (const auto& [n, p] : *ladder)
                pyglue::check_status(PyList_Append(list.get(), check(Py_BuildValue("(Ld)", n, p)).get()));
            pyglue::check_status(PyDict_SetItemString(odds->get(), "spins_over", list.get()));
        }
    }
    return odds;
}

Py_ssize_t checked_max_states(Py_ssize_t max_states) {
    if (max_states < 1) pyglue::raise(PyExc_ValueError, "max_states must be at least 1");
    if (max_states > MAX_STATES_LIMIT)
        pyglue::raise_format(PyExc_ValueError, "max_states above %zd is more work than one call may take",
                             MAX_STATES_LIMIT);
    return max_states;
}

PyObject* exact_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",       "progression", "base_unit",   "balance",  "goal",
                                         "loss_limit", "table_max",   "max_states", "mc_sessions", "progress",
                                         "general",    "spins_law",   nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max;
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        Py_ssize_t mc_sessions = DEFAULT_MC_SESSIONS;
        PyObject* progress = Py_None;
        int general = 0;
        int spins_law = 1;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOO|$nnOpp:exact_odds", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goal, &loss_limit,
                                         &table_max, &max_states,
                                         &mc_sessions, &progress, &general, &spins_law))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        checked_max_states(max_states);
        if (mc_sessions < 1) pyglue::raise(PyExc_ValueError, "mc_sessions must be at least 1");
        if (mc_sessions > MAX_MC_SESSIONS)
            pyglue::raise_format(PyExc_ValueError,
                                 "mc_sessions must be at most 2**30 (%zd): beyond it the 95 %% half-widths, already "
                                 "below 0.00003, change no figure",
                                 MAX_MC_SESSIONS);
        if (progress != Py_None && !PyCallable_Check(progress))
            pyglue::raise(PyExc_TypeError, "progress must be callable or None");
        // The method is chosen from a bound on the states, before any is met.
        if (auto odds = solve_exactly(setting, max_states, progress == Py_None ? nullptr : progress, std::nullopt,
                                      general != 0, spins_law != 0))
            return std::move(*odds);
        return monte_carlo(setting, mc_sessions, progress == Py_None ? nullptr : progress);
    });
}

PyObject* best_possible(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"balance", "goal", "loss_limit", "table_max", nullptr};
        PyObject *balance, *goal, *loss_limit, *table_max;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO:best_possible", const_cast<char**>(keywords), &balance,
                                         &goal, &loss_limit, &table_max))
            throw pyglue::PyErrOccurred{};
        // The same checks as a setting's amounts, on a setting that stakes one cent.
        Ref progression = check(Py_BuildValue("[d]", 1.0));
        Ref unit = check(PyFloat_FromDouble(0.01));
        Ref mode = check(PyUnicode_FromString("red"));
        const Setting s = setting_of(mode.get(), progression.get(), unit.get(), balance, goal, loss_limit, table_max);
        const auto best = analysis::best_possible(s.goal, s.loss_limit, s.table_max);
        if (!best) return Ref::borrow(Py_None);
        return check(Py_BuildValue("{s:d,s:d,s:d,s:s,s:O}", "p_goal", best->p_goal, "expected_net",
                                   best->expected_net, "expected_spins", best->expected_spins, "policy",
                                   best->table_max_binds ? "bold play within the table maximum" : "bold play",
                                   "optimal", best->table_max_binds ? Py_False : Py_True));
    });
}

PyObject* classic_progressions(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"base_unit", "loss_limit", nullptr};
        PyObject *base_unit, *loss_limit;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:classic_progressions", const_cast<char**>(keywords),
                                         &base_unit, &loss_limit))
            throw pyglue::PyErrOccurred{};
        const double unit = finite_amount(base_unit, "base_unit");
        if (!(unit > 0)) pyglue::raise(PyExc_ValueError, "base_unit must be above zero");
        const double loss = finite_amount(loss_limit, "loss_limit");
        const auto classics = analysis::classic_progressions(unit, loss);
        Ref list = check(PyList_New(0));
        for (const auto& [name, entries] : classics) {
            Ref values = check(PyList_New(0));
            for (const double e : entries) pyglue::check_status(PyList_Append(values.get(), check(PyFloat_FromDouble(e)).get()));
            Ref row = check(Py_BuildValue("(sO)", name.c_str(), values.get()));
            pyglue::check_status(PyList_Append(list.get(), row.get()));
        }
        return list;
    });
}

// A list of finite amounts, at most `most` of them.
std::vector<Ref> amounts(PyObject* iterable, const char* name, std::size_t most) {
    std::vector<Ref> out;
    pyglue::for_each(iterable, [&](PyObject* value) {
        finite_amount(value, name);
        if (out.size() == most) pyglue::raise_format(PyExc_ValueError, "at most %zu %ss", most, name);
        out.push_back(Ref::borrow(value));
    });
    return out;
}

PyObject* goal_loss_grid(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",  "progression", "base_unit",   "balance",    "goals",
                                         "loss_limits", "table_max", "max_states", nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goals, *loss_limits, *table_max;
        Py_ssize_t max_states = GRID_CELL_STATES;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOO|$n:goal_loss_grid", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goals, &loss_limits,
                                         &table_max, &max_states))
            throw pyglue::PyErrOccurred{};
        checked_max_states(max_states);
        const std::vector<Ref> goal_list = amounts(goals, "goal", GRID_SIDE);
        const std::vector<Ref> loss_list = amounts(loss_limits, "loss limit", GRID_SIDE);
        Ref rows = check(PyList_New(0));
        for (const Ref& goal : goal_list) {
            Ref row = check(PyList_New(0));
            for (const Ref& loss : loss_list) {
                const Setting s = setting_of(mode, progression, base_unit, balance, goal.get(), loss.get(), table_max);
                const auto odds = solve_exactly(s, max_states, nullptr);
                Ref cell = odds ? check(Py_BuildValue("{s:O,s:O}", "p_goal", PyDict_GetItemString(odds->get(), "p_goal"),
                                                      "expected_net", PyDict_GetItemString(odds->get(), "expected_net")))
                                : Ref::borrow(Py_None);
                pyglue::check_status(PyList_Append(row.get(), cell.get()));
            }
            pyglue::check_status(PyList_Append(rows.get(), row.get()));
        }
        return rows;
    });
}

PyObject* base_unit_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",       "progression", "base_units",   "balance", "goal",
                                         "loss_limit", "table_max",   "seconds_each", "max_states", nullptr};
        PyObject *mode, *progression, *base_units, *balance, *goal, *loss_limit, *table_max;
        double seconds_each = 2.0;
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOO|$dn:base_unit_odds", const_cast<char**>(keywords),
                                         &mode, &progression, &base_units, &balance, &goal, &loss_limit,
                                         &table_max, &seconds_each, &max_states))
            throw pyglue::PyErrOccurred{};
        checked_max_states(max_states);
        if (!(seconds_each > 0) || !std::isfinite(seconds_each))
            pyglue::raise(PyExc_ValueError, "seconds_each must be a positive number of seconds");
        const std::vector<Ref> units = amounts(base_units, "base unit", GRID_SIDE);
        // Cheapest first, each under its own budget: a slow one never holds up a quick one.
        std::vector<std::pair<double, std::size_t>> order;
        std::vector<Setting> settings;
        for (std::size_t i = 0; i < units.size(); ++i) {
            settings.push_back(setting_of(mode, progression, units[i].get(), balance, goal, loss_limit, table_max));
            const auto plan = ExcursionSolver::plan(settings.back());
            order.emplace_back(plan ? plan->work() : HUGE_VAL, i);
        }
        std::sort(order.begin(), order.end());
        std::vector<Ref> answers(units.size());
        for (const auto& [bound, i] : order) {
            auto odds = solve_exactly(settings[i], max_states, nullptr, seconds_each);
            answers[i] = odds ? std::move(*odds) : Ref::borrow(Py_None);
        }
        Ref list = check(PyList_New(0));
        for (std::size_t i = 0; i < units.size(); ++i) {
            Ref row = check(Py_BuildValue("(OO)", units[i].get(), answers[i].get()));
            pyglue::check_status(PyList_Append(list.get(), row.get()));
        }
        return list;
    });
}

const char play_sessions_doc[] =
    "play_sessions(mode, progression, base_unit, balance, goal, loss_limit, table_max, seed, sessions,\n"
    "              *, threads=None, progress=None)\n"
    "--\n\n"
    "Play `sessions` sessions of one setting on the native table; session i is\n"
    "seeded with seed + i, exactly as random.Random(seed + i) would be (by its\n"
    "magnitude: -7 plays as 7). seed is an int, and every seed + i must lie\n"
    "within -(2**64 - 1) and 2**64 - 1: a run that goes beyond is refused with\n"
    "OverflowError, never played with other seeds. Returns one tuple\n"
    "(seed, outcome, stop, final_balance, spins, max_drawdown) per session, in\n"
    "order; stop is 'goal', 'loss_limit', 'table_max' or 'floor'. The sessions\n"
    "run on up to `threads` threads (None: both cores) without holding the GIL;\n"
    "the results do not depend on the threads. progress, if given, is called as\n"
    "progress(done_fraction, seconds_left) during long work; an exception it\n"
    "raises stops the work and is raised here. A count whose results this\n"
    "machine cannot hold is refused with MemoryError before any session.";

const char replay_doc[] =
    "replay(mode, progression, base_unit, balance, goal, loss_limit, table_max, numbers)\n"
    "--\n\n"
    "One session on a table that shows `numbers` (pockets 0 to 36) in order: the\n"
    "first 13 as its history, the next while the session reads the table, then\n"
    "one per stake. Returns (outcome, stop, final_balance, spins, max_drawdown,\n"
    "next_stake, stakes); outcome is None and stop 'ran_out' when the numbers end\n"
    "before the session does.";

const char exact_odds_doc[] =
    "exact_odds(mode, progression, base_unit, balance, goal, loss_limit, table_max,\n"
    "           *, max_states=2000000000, mc_sessions=100000, progress=None,\n"
    "           general=False, spins_law=True)\n"
    "--\n\n"
    "The whole law of a session of this setting, worked out exactly ('method':\n"
    "'exact'): the probability of each stop (p_goal, p_loss_limit, p_table_max,\n"
    "p_floor), the expected net result, spins and total staked, and under\n"
    "'net_law' the probability of each net result, as (net, probability) pairs,\n"
    "and, with spins_law, where the states are few enough to follow spin by spin,\n"
    "under\n"
    "'spins_over' the chance that a session lasts more than n spins, as (n,\n"
    "chance) pairs for n = 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000\n"
    "(a chance below 1e-12 is given as 0).\n"
    "'solver' says how: 'excursions' (any progression, peak by peak, on both\n"
    "cores) or, with general=True, 'chain' (the general chain, which gives no\n"
    "'net_law'). A setting whose bound on the states passes max_states is not\n"
    "solved: its figures come from mc_sessions seeded sessions ('method':\n"
    "'monte carlo'), with their 95 % half-widths under 'ci'. progress, if given,\n"
    "is called as progress(done_fraction, seconds_left) during long work; an\n"
    "exception it raises stops the work and is raised here. general=True takes\n"
    "the general chain (up to 5,000,000 states) even where excursions serve.";

const char best_possible_doc[] =
    "best_possible(balance, goal, loss_limit, table_max)\n"
    "--\n\n"
    "The highest chance of reaching the goal that any way of staking even chances\n"
    "in whole cents can reach from this start, floor and goal: bold play, which\n"
    "stakes what the goal still needs or all that may still be lost, whichever is\n"
    "smaller. Returns {'p_goal', 'expected_net', 'expected_spins', 'policy',\n"
    "'optimal'}. When the table maximum cuts a bold stake short, the figures are\n"
    "those of bold play within the maximum ('optimal': False, a lower bound on\n"
    "the best possible). None when that chain is too wide to solve exactly.";

const char classic_progressions_doc[] =
    "classic_progressions(base_unit, loss_limit)\n"
    "--\n\n"
    "[(name, entries), ...]: doubling, Fibonacci and a ladder 1..n, each as far\n"
    "as the loss limit covers one lost cycle of it, and a single entry 1 (which,\n"
    "under this strategy's cycle rule, is not flat betting).";

const char goal_loss_grid_doc[] =
    "goal_loss_grid(mode, progression, base_unit, balance, goals, loss_limits, table_max,\n"
    "               *, max_states=20000000)\n"
    "--\n\n"
    "One row per goal, one cell per loss limit: {'p_goal', 'expected_net'} worked\n"
    "out exactly, or None where the cell's bound on the states passes max_states.";

const char base_unit_odds_doc[] =
    "base_unit_odds(mode, progression, base_units, balance, goal, loss_limit, table_max,\n"
    "               *, seconds_each=2.0, max_states=2000000000)\n"
    "--\n\n"
    "[(base_unit, odds), ...] in the order given, odds as exact_odds gives them\n"
    "when exact, or None. The base units are worked out cheapest first, each\n"
    "within its own seconds_each, so a slow one never drops a quick one.";

PyMethodDef functions[] = {
    pyglue::function_def("play_sessions", play_sessions, play_sessions_doc),
    pyglue::function_def("replay", replay, replay_doc),
    pyglue::function_def("exact_odds", exact_odds, exact_odds_doc),
    pyglue::function_def("best_possible", best_possible, best_possible_doc),
    pyglue::function_def("classic_progressions", classic_progressions, classic_progressions_doc),
    pyglue::function_def("goal_loss_grid", goal_loss_grid, goal_loss_grid_doc),
    pyglue::function_def("base_unit_odds", base_unit_odds, base_unit_odds_doc),
};

void run_body(PyObject* module) {
    for (PyMethodDef& def : functions) pyglue::add_function(module, &def);
}

constexpr pyglue::ModuleSpec LAB{
    .name = "varnel_lab",
    .already_imported = "Module 'varnel_lab' has already been imported. Re-initialisation is not supported.",
    .body = run_body,
};

}  // namespace
}  // namespace varnel::analysis

PyMODINIT_FUNC PyInit_varnel_lab() { return pyglue::SingleInitModule<varnel::analysis::LAB>::init(); }
