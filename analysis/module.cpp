// varnel_lab: the strategy studied natively, for players and tools. Many
// seeded sessions of one setting on the native table, and the exact odds of
// the setting. The host's modules never import it.
#include <Python.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/cents_money.hpp"
#include "analysis/exact_odds.hpp"
#include "analysis/excursions.hpp"
#include "analysis/native_table.hpp"
#include "analysis/setting.hpp"
#include "pyglue/error.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/module_init.hpp"

namespace varnel::analysis {
namespace {

using pyglue::check;
using pyglue::Ref;

// States the excursions may visit by default: about a second of work on two cores.
constexpr Py_ssize_t DEFAULT_MAX_STATES = 400'000'000;
// More states than this is more time than one call may take.
constexpr Py_ssize_t MAX_STATES_LIMIT = 20'000'000'000;
// The general chain keeps every state in memory (about 100 bytes each).
constexpr Py_ssize_t CHAIN_STATES_LIMIT = 5'000'000;
constexpr Py_ssize_t DEFAULT_MC_SESSIONS = 100'000;
constexpr double Z95 = 1.959963984540054;

Mode mode_of(PyObject* text) {
    const Mode mode = mode_from_text(text);
    if (mode == Mode::unknown) pyglue::raise_format(PyExc_ValueError, "unknown mode %R", text);
    return mode;
}

double finite_amount(PyObject* value, const char* name) {
    const double v = PyFloat_AsDouble(value);
    if (v == -1.0 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (!std::isfinite(v)) pyglue::raise_format(PyExc_ValueError, "%s must be a finite amount, not %R", name, value);
    return v;
}

Setting setting_of(PyObject* mode, PyObject* progression, PyObject* base_unit, PyObject* balance, PyObject* goal,
                   PyObject* loss_limit, PyObject* table_max) {
    Setting s;
    s.mode = mode_of(mode);
    bool any_positive = false;
    pyglue::for_each(progression, [&](PyObject* entry) {
        const double v = finite_amount(entry, "a progression entry");
        if (v < 0) pyglue::raise_format(PyExc_ValueError, "a progression entry is negative: %R", entry);
        any_positive = any_positive || v > 0;
        s.progression.push_back(v);
    });
    if (!any_positive) pyglue::raise(PyExc_ValueError, "the progression needs at least one positive entry");
    s.base_unit = finite_amount(base_unit, "base_unit");
    if (!(s.base_unit > 0)) pyglue::raise(PyExc_ValueError, "base_unit must be above zero");
    s.balance = finite_amount(balance, "balance");
    s.goal = finite_amount(goal, "goal");
    s.loss_limit = finite_amount(loss_limit, "loss_limit");
    s.table_max = PyFloat_AsDouble(table_max);  // no maximum at all: inf
    if (s.table_max == -1.0 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (std::isnan(s.table_max)) pyglue::raise(PyExc_ValueError, "table_max must be a number");
    return s;
}

PyObject* play_sessions(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",       "progression", "base_unit", "balance", "goal",
                                         "loss_limit", "table_max",   "seed",      "sessions", nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max;
        unsigned long long seed;
        Py_ssize_t sessions;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOOKn:play_sessions", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goal, &loss_limit,
                                         &table_max, &seed, &sessions))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        if (sessions < 0) pyglue::raise(PyExc_ValueError, "sessions must not be negative");
        // The last session's seed, seed + sessions - 1, must fit in 64 bits.
        if (sessions > 0 && static_cast<unsigned long long>(sessions - 1) > UINT64_MAX - seed)
            pyglue::raise(PyExc_OverflowError, "seed + sessions - 1 is beyond 64 bits");

        std::vector<SessionOutcome> outcomes;
        play_sessions(setting, seed, static_cast<std::uint64_t>(sessions), outcomes);

        Ref list = check(PyList_New(sessions));
        for (Py_ssize_t i = 0; i < sessions; ++i) {
            const SessionOutcome& o = outcomes[static_cast<std::size_t>(i)];
            PyObject* row = Py_BuildValue("(KssdLd)", static_cast<unsigned long long>(o.seed), o.outcome,
                                          stop_name(o.stop), o.final_balance, o.spins, o.max_drawdown);
            if (row == nullptr) throw pyglue::PyErrOccurred{};
            PyList_SET_ITEM(list.get(), i, row);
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
            const long n = PyLong_AsLong(number);
            if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
            if (n < 0 || n > 36) pyglue::raise_format(PyExc_ValueError, "%R is not a pocket from 0 to 36", number);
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

// Shares and means of many seeded sessions, with their 95 % half-widths, and
// the distribution of their net results.
Ref monte_carlo(const Setting& setting, Py_ssize_t sessions) {
    std::vector<SessionOutcome> outcomes;
    outcomes.reserve(static_cast<std::size_t>(sessions));
    play_sessions(setting, 1, static_cast<std::uint64_t>(sessions), outcomes);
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
    for (const SessionOutcome& o : outcomes) {
        count[static_cast<int>(o.stop)] += 1;
        const std::int64_t net_cents = CentsMoney::round2(o.final_balance) - start;
        net_law[net_cents] += 1 / n;
        net.add(currency_of(net_cents));
        spins.add(static_cast<double>(o.spins));
        staked.add(o.staked);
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

PyObject* exact_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",       "progression", "base_unit",   "balance",  "goal",
                                         "loss_limit", "table_max",   "max_states", "mc_sessions", "progress",
                                         nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max;
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        Py_ssize_t mc_sessions = DEFAULT_MC_SESSIONS;
        PyObject* progress = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOO|$nnO:exact_odds", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goal, &loss_limit,
                                         &table_max, &max_states, &mc_sessions, &progress))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        if (max_states < 1 || mc_sessions < 1)
            pyglue::raise(PyExc_ValueError, "max_states and mc_sessions must be at least 1");
        if (max_states > MAX_STATES_LIMIT)
            pyglue::raise_format(PyExc_ValueError, "max_states above %zd is more work than one call may take",
                                 MAX_STATES_LIMIT);
        if (progress != Py_None && !PyCallable_Check(progress))
            pyglue::raise(PyExc_TypeError, "progress must be callable or None");

        // The method is chosen from a bound on the states, before any is met.
        const auto plan = ExcursionSolver::plan(setting);
        const double bound = static_cast<double>(max_states);
        if (plan && plan->monotone() && plan->work() <= bound) {
            BackgroundWork background(progress == Py_None ? nullptr : progress);
            return law_dict(plan->solve(background), "excursions");
        }
        const std::size_t chain_cap = static_cast<std::size_t>(std::min(max_states, CHAIN_STATES_LIMIT));
        if (plan && !plan->monotone() && plan->work() <= bound) {
            if (const auto law = solve_by_chain(setting, chain_cap)) return law_dict(*law, "chain");
        }
        return monte_carlo(setting, mc_sessions);
    });
}

const char play_sessions_doc[] =
    "play_sessions(mode, progression, base_unit, balance, goal, loss_limit, table_max, seed, sessions)\n"
    "--\n\n"
    "Play `sessions` sessions of one setting on the native table; session i is\n"
    "seeded with seed + i, as random.Random(seed + i) would be. Returns one tuple\n"
    "(seed, outcome, stop, final_balance, spins, max_drawdown) per session.\n"
    "stop is 'goal', 'loss_limit', 'table_max' or 'floor'.";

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
    "           *, max_states=400000000, mc_sessions=100000, progress=None)\n"
    "--\n\n"
    "The whole law of a session of this setting, worked out exactly ('method':\n"
    "'exact'): the probability of each stop (p_goal, p_loss_limit, p_table_max,\n"
    "p_floor), the expected net result, spins and total staked, and under\n"
    "'net_law' the probability of each net result, as (net, probability) pairs.\n"
    "'solver' says how: 'excursions' (stakes that never fall from one step to\n"
    "the next; peak by peak, on both cores) or 'chain' (any progression; it gives\n"
    "no 'net_law'). A setting whose bound on the states passes max_states is not\n"
    "solved: its figures come from mc_sessions seeded sessions ('method':\n"
    "'monte carlo'), with their 95 % half-widths under 'ci'. progress, if given,\n"
    "is called as progress(done_fraction, seconds_left) during long work; an\n"
    "exception it raises stops the work and is raised here.";

PyMethodDef functions[] = {
    pyglue::function_def("play_sessions", play_sessions, play_sessions_doc),
    pyglue::function_def("replay", replay, replay_doc),
    pyglue::function_def("exact_odds", exact_odds, exact_odds_doc),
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
