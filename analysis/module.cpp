// varnel_lab: the strategy studied natively, for players and tools. Many
// seeded sessions of one setting on the native table, and the exact odds of
// the setting. The host's modules never import it.
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/exact_odds.hpp"
#include "analysis/machine_memory.hpp"
#include "analysis/monte_carlo.hpp"
#include "analysis/native_table.hpp"
#include "analysis/parallel_parts.hpp"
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

constexpr Py_ssize_t DEFAULT_MAX_STATES = 5'000'000;
constexpr Py_ssize_t DEFAULT_MC_SESSIONS = 100'000;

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

// None: one per core; otherwise at least 1, and no more than the cores.
unsigned threads_of(PyObject* threads) {
    if (threads == Py_None) return all_cores();
    const Py_ssize_t n = PyNumber_AsSsize_t(threads, PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (n < 1) pyglue::raise(PyExc_ValueError, "threads must be at least 1");
    return static_cast<unsigned>(std::min<Py_ssize_t>(n, all_cores()));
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
                                         nullptr};
        PyObject *mode, *progression, *base_unit, *balance, *goal, *loss_limit, *table_max, *seed_arg;
        PyObject* threads = Py_None;
        Py_ssize_t sessions;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOOOOOO!n|$O:play_sessions", const_cast<char**>(keywords),
                                         &mode, &progression, &base_unit, &balance, &goal, &loss_limit,
                                         &table_max, &PyLong_Type, &seed_arg, &sessions, &threads))
            throw pyglue::PyErrOccurred{};
        const Setting setting = setting_of(mode, progression, base_unit, balance, goal, loss_limit, table_max);
        if (sessions < 0) pyglue::raise(PyExc_ValueError, "sessions must not be negative");
        // An int subclass seeds random.Random by its int value: so does it here.
        Ref seed = check(PyNumber_Index(seed_arg));
        const SeedRange seeds(seed.get(), sessions);
        const unsigned thread_count = threads_of(threads);
        refuse_beyond_memory(sessions);

        const auto count = static_cast<std::uint64_t>(sessions);
        const std::vector<SessionOutcome> outcomes = play_sessions(setting, seeds, 0, count, thread_count);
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
    "play_sessions(mode, progression, base_unit, balance, goal, loss_limit, table_max, seed, sessions,\n"
    "              *, threads=None)\n"
    "--\n\n"
    "Play `sessions` sessions of one setting on the native table; session i is\n"
    "seeded with seed + i, exactly as random.Random(seed + i) would be (by its\n"
    "magnitude: -7 plays as 7). seed is an int, and every seed + i must lie\n"
    "within -(2**64 - 1) and 2**64 - 1: a run that goes beyond is refused with\n"
    "OverflowError, never played with other seeds. Returns one tuple\n"
    "(seed, outcome, stop, final_balance, spins, max_drawdown) per session, in\n"
    "order; stop is 'goal', 'loss_limit', 'table_max' or 'floor'. The sessions\n"
    "run on up to `threads` threads (None: one per core) without holding the\n"
    "GIL; the results do not depend on the threads. A count whose results this\n"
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
