// varnel_lab: the strategy studied natively, for players and tools. Many
// seeded sessions of one setting on the native table, and the exact odds of
// the setting. The host's modules never import it.
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/exact_odds.hpp"
#include "analysis/native_table.hpp"
#include "analysis/setting.hpp"
#include "pyglue/error.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/module_init.hpp"

namespace varnel::analysis {
namespace {

using pyglue::check;
using pyglue::Ref;

constexpr Py_ssize_t DEFAULT_MAX_STATES = 5'000'000;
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

// Shares and means of many seeded sessions, with their 95 % half-widths.
Ref monte_carlo(const Setting& setting, Py_ssize_t sessions, std::size_t states_seen) {
    std::vector<SessionOutcome> outcomes;
    outcomes.reserve(static_cast<std::size_t>(sessions));
    play_sessions(setting, 1, static_cast<std::uint64_t>(sessions), outcomes);
    const double n = static_cast<double>(sessions);
    double count[4] = {};
    double net_sum = 0, net_sq = 0, spin_sum = 0, spin_sq = 0;
    const double start = NativeMoney::round2(setting.balance);
    for (const SessionOutcome& o : outcomes) {
        count[static_cast<int>(o.stop)] += 1;
        const double net = o.final_balance - start;
        net_sum += net;
        net_sq += net * net;
        spin_sum += static_cast<double>(o.spins);
        spin_sq += static_cast<double>(o.spins) * static_cast<double>(o.spins);
    }
    const auto share = [&](Stop s) { return count[static_cast<int>(s)] / n; };
    const auto share_ci = [&](Stop s) { return Z95 * std::sqrt(share(s) * (1 - share(s)) / n); };
    const auto mean_ci = [&](double sum, double sq) {
        const double mean = sum / n;
        const double variance = n > 1 ? std::max(0.0, (sq - n * mean * mean) / (n - 1)) : 0.0;
        return Z95 * std::sqrt(variance / n);
    };
    return check(Py_BuildValue(
        "{s:s,s:n,s:n,s:d,s:d,s:d,s:d,s:d,s:d,s:{s:d,s:d,s:d,s:d,s:d,s:d}}", "method", "monte carlo", "states",
        static_cast<Py_ssize_t>(states_seen), "sessions", sessions, "p_goal", share(Stop::goal), "p_loss_limit",
        share(Stop::loss_limit), "p_table_max", share(Stop::table_max), "p_floor", share(Stop::floor),
        "expected_net", net_sum / n, "expected_spins", spin_sum / n, "ci", "p_goal", share_ci(Stop::goal),
        "p_loss_limit", share_ci(Stop::loss_limit), "p_table_max", share_ci(Stop::table_max), "p_floor",
        share_ci(Stop::floor), "expected_net", mean_ci(net_sum, net_sq), "expected_spins",
        mean_ci(spin_sum, spin_sq)));
}

PyObject* exact_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        static const char* keywords[] = {"mode",      "progression", "base_unit",   "balance",
                                         "goal",      "loss_limit",  "table_max",   "max_states",
                                         "mc_sessions", nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max;
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        Py_ssize_t mc_sessions = DEFAULT_MC_SESSIONS;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOO|$nn:exact_odds", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goal, &loss_limit,
                                         &table_max, &max_states, &mc_sessions))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        if (max_states < 1 || mc_sessions < 1)
            pyglue::raise(PyExc_ValueError, "max_states and mc_sessions must be at least 1");

        const auto odds = analysis::exact_odds(setting, static_cast<std::size_t>(max_states));
        if (!odds) return monte_carlo(setting, mc_sessions, static_cast<std::size_t>(max_states));
        return check(Py_BuildValue("{s:s,s:n,s:d,s:d,s:d,s:d,s:d,s:d}", "method", "exact", "states",
                                   static_cast<Py_ssize_t>(odds->states), "p_goal", odds->p_goal, "p_loss_limit",
                                   odds->p_loss_limit, "p_table_max", odds->p_table_max, "p_floor", odds->p_floor,
                                   "expected_net", odds->expected_net, "expected_spins", odds->expected_spins));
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
    "           *, max_states=5000000, mc_sessions=100000)\n"
    "--\n\n"
    "The probability of each stop, the expected net result and the expected spins\n"
    "of a session, from the strategy's Markov chain solved exactly ('method':\n"
    "'exact'). A chain of more than max_states states is not solved: the figures\n"
    "then come from mc_sessions seeded sessions ('method': 'monte carlo'), with\n"
    "their 95 % half-widths under 'ci'.";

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
