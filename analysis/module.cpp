// varnel_lab: the strategy studied natively, for players and tools. Many
// seeded sessions of one setting on the native table, and the exact odds of
// the setting. The host's modules never import it. Each entry point reads its
// arguments, hands the work to the engine (all of it under one BackgroundWork,
// with the GIL set down) and turns the engine's structs into Python objects.
#include <Python.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/background_work.hpp"
#include "analysis/best_possible.hpp"
#include "analysis/cents_money.hpp"
#include "analysis/classic_progressions.hpp"
#include "analysis/machine_memory.hpp"
#include "analysis/odds.hpp"
#include "analysis/seed_range.hpp"
#include "analysis/sessions.hpp"
#include "analysis/setting_args.hpp"
#include "pyglue/error.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/module_init.hpp"
#include "pyglue/released_gil.hpp"

namespace varnel::analysis {
namespace {

using pyglue::check;
using pyglue::Ref;

// The work the excursions may be expected to take by default, in states: about
// ten seconds on two cores, and within the demo's ten seconds for the exact
// figures (10,000 units at goal 10 %, loss limit 100 % of 1..6 expect 1.02e10
// and take 4.4-5.5 s, of a single stake 1.05e10 and 4.8-6 s, of Fibonacci
// 1.45e10 and 6.6-8 s, of 1,3,2,6 1.64e10 and 6.2-7.9 s; at goal 20 %, loss
// limit 50 %, 1,2,3,2,1 expects 1.72e10 and takes 8.0-8.7 s, while at goal 10 %,
// loss limit 100 % it expects 2.2e10, takes 8.6-9.2 s in a fast hour and up to
// half as long again in a slow one, and is sampled).
constexpr Py_ssize_t DEFAULT_MAX_STATES = 18'000'000'000;
// The time DEFAULT_MAX_STATES stands for. The two together set one pace of work, 1.8e9 states a
// second, by which max_states_within turns seconds into states and seconds_needed turns states
// back into seconds, so changing one of them alone shifts both answers.
constexpr double DEFAULT_SECONDS = 10;
// More states than this is more time than one call may take (a minute or more).
constexpr Py_ssize_t MAX_STATES_LIMIT = 100'000'000'000;
// A grid cell or a base unit is one setting among many: each gets a smaller bound.
constexpr Py_ssize_t GRID_CELL_STATES = 20'000'000;
// The longest list taken for either side of goal_loss_grid and for the units of base_unit_odds. A
// full grid is 64 x 64 = 4,096 cells, which at GRID_CELL_STATES each comes to 8.192e10 states,
// still under MAX_STATES_LIMIT.
constexpr std::size_t GRID_SIDE = 64;
// The points of one curve: whole amounts up to a balance of this many units.
constexpr std::size_t CURVE_POINTS = 10'000;
// sample_odds' time unless told otherwise: an answer a player waits for at once.
constexpr double DEFAULT_SAMPLE_SECONDS = 0.5;
// Where no exact method fits, exact_odds samples for this long unless told otherwise.
constexpr double DEFAULT_MC_SECONDS = 2.0;
// Past this many sessions the 95 % half-widths are below 0.00003 on every
// share: more would change no figure anyone reads, only make the wait longer.
constexpr Py_ssize_t MAX_MC_SESSIONS = Py_ssize_t{1} << 30;

// What one session's result costs: one byte for each label and eight for
// each number of its columns.
constexpr std::uint64_t BYTES_PER_SESSION = 2 + 4 * 8;

// Rows made, or numbers read, between two breaths (Ctrl-C, the other threads): a few milliseconds.
constexpr std::uint64_t ITEMS_PER_BREATH = 1 << 14;

// All the results must be held at once: a count whose columns would not fit
// in the memory available now is refused before any session is played.
void refuse_beyond_memory(Py_ssize_t sessions) {
    // Zero means the system gave no figure, and then no count is refused here.
    const std::uint64_t available = available_memory_bytes();
    // The memory is divided by the cost of a session, rather than the sessions multiplied by it,
    // so that a huge count cannot overflow the test. At 34 bytes a session, 1 GiB holds 31,580,641
    // sessions and one more is refused. The cast needs a count that is not negative, which
    // play_sessions checks first.
    if (available != 0 && static_cast<std::uint64_t>(sessions) > available / BYTES_PER_SESSION)
        pyglue::raise_format(PyExc_MemoryError,
                             "%zd sessions would need about %llu MiB for their results, more than the %llu MiB "
                             "this machine has available",
                             sessions,
                             static_cast<unsigned long long>(static_cast<std::uint64_t>(sessions) /
                                                             (std::uint64_t{1} << 20) * BYTES_PER_SESSION),
                             static_cast<unsigned long long>(available >> 20));
}

// None: the engine's worker threads; otherwise at least 1, and no more than the machine runs at once.
unsigned threads_of(PyObject* threads) {
    // With no number given the engine picks its own count, and the cap at the end of this function
    // is not applied to it.
    if (threads == Py_None) return worker_threads();
    // Passing PyExc_OverflowError makes an integer too large for Py_ssize_t an error; without an
    // exception type the call would quietly clip it.
    const Py_ssize_t n = PyNumber_AsSsize_t(threads, PyExc_OverflowError);
    // A result of -1 may be the caller's own number or the mark of a failed conversion, so the
    // pending error decides. A true -1 goes on to the ValueError below.
    if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (n < 1) pyglue::raise(PyExc_ValueError, "threads must be at least 1");
    // hardware_concurrency may return 0 when it cannot tell, so it is raised to 1 before it serves
    // as the cap. Asking for 16 threads on a machine that runs 4 gives 4.
    return static_cast<unsigned>(std::min<Py_ssize_t>(n, std::max(std::thread::hardware_concurrency(), 1u)));
}

// Turns the Python argument into what BackgroundWork is given: null for None, otherwise the
// callable itself. The pointer is borrowed, with no reference added, since the caller's arguments
// hold the object for as long as the entry point runs.
PyObject* progress_of(PyObject* progress) {
    if (progress == Py_None) return nullptr;
    // Refused here, before any work starts, rather than at the first report of progress.
    if (!PyCallable_Check(progress)) pyglue::raise(PyExc_TypeError, "progress must be callable or None");
    return progress;
}

// The bound of a call that names none: a call given more time than the
// default's may take as much more work, up to the limit.
Py_ssize_t max_states_within(PyObject* kwargs, Py_ssize_t max_states, const std::optional<double>& seconds) {
    // The keywords themselves are searched because the parsed number cannot tell a default from
    // the same value written out by the caller. Looking at keywords is enough: in the entry points
    // that call this, max_states stands after the $ of the format and cannot be given by position.
    const bool named = kwargs != nullptr && PyDict_GetItemString(kwargs, "max_states") != nullptr;
    // A bound the caller named is kept whatever the seconds, and a time of ten seconds or less
    // does not lower the default: it can still cut the work short through the time budget.
    if (named || !seconds || *seconds <= DEFAULT_SECONDS) return max_states;
    // In proportion to the time: 30 seconds give 1.8e10 x 3 = 5.4e10 states, while 60 seconds
    // would give 1.08e11 and are held to the limit of 1e11.
    const double scaled = static_cast<double>(DEFAULT_MAX_STATES) * (*seconds / DEFAULT_SECONDS);
    // The minimum is taken while both are still doubles, because a very long time could give a
    // number that does not fit Py_ssize_t, and converting that would be undefined.
    return static_cast<Py_ssize_t>(std::min(std::ceil(scaled), static_cast<double>(MAX_STATES_LIMIT)));
}

// Applied to the number as the caller gave it, before max_states_within may raise it; that
// function keeps its own result within the same limit.
Py_ssize_t checked_max_states(Py_ssize_t max_states) {
    if (max_states < 1) pyglue::raise(PyExc_ValueError, "max_states must be at least 1");
    if (max_states > MAX_STATES_LIMIT)
        pyglue::raise_format(PyExc_ValueError, "max_states above %zd is more work than one call may take",
                             MAX_STATES_LIMIT);
    return max_states;
}

// None, or a positive, finite number of seconds.
std::optional<double> seconds_of(PyObject* seconds, const char* name) {
    // An empty result means that no time was given; what stands in for it (a default, or no time
    // budget at all) is left to the entry point.
    if (seconds == Py_None) return std::nullopt;
    const double s = PyFloat_AsDouble(seconds);
    // -1.0 is also what a failed conversion returns, so it counts as a failure only with an error
    // pending. A plain -1.0 is refused by the range test below.
    if (s == -1.0 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with zero and negative numbers. Infinity passes that half and is caught by isfinite.
    if (!(s > 0) || !std::isfinite(s)) pyglue::raise_format(PyExc_ValueError, "%s must be a positive number of seconds", name);
    return s;
}

// Builds the list at its full length and then fills the slots, which start out null.
// PyList_SET_ITEM takes over the reference it is given, hence the release(). If a float cannot be
// made, the Ref drops the part-filled list, and freeing a list with null slots is allowed.
Ref float_list(const std::vector<double>& values) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // True at i = 16,383, 32,767 and so on, so a short list is built without a pause.
        if (i % ITEMS_PER_BREATH == ITEMS_PER_BREATH - 1) pyglue::breathe();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(values[i])).release());
    }
    return list;
}

// Interned, so that equal names share one string object however many answers carry them.
Ref stop_text(Stop stop) { return check(PyUnicode_InternFromString(stop_name(stop))); }

// A column of `count` items of a struct `format` ("B", "q" or "d"), not yet
// filled: a memoryview over bytes of its own, and where those bytes are.
struct Column {
    // Keeps the bytes alive: the view holds the bytearray it was cast from, and while it does the
    // bytearray cannot be resized, so `data` stays good for as long as this view lives.
    Ref view;
    // A plain address into those bytes, which the workers can write through without touching a
    // Python object.
    void* data;
};
// `item_size` must be the size of one `format` item (1 for "B", 8 for "q" and "d"): it sets the
// number of bytes, and the cast divides them again by the format's own size to get the length of
// the column.
Column new_column(Py_ssize_t count, const char* format, Py_ssize_t item_size) {
    // With a null source the bytes are left as they come, not zeroed, so every item has to be
    // written before the column is handed to Python.
    Ref bytes = check(PyByteArray_FromStringAndSize(nullptr, count * item_size));
    void* data = PyByteArray_AS_STRING(bytes.get());
    Ref raw = check(PyMemoryView_FromObject(bytes.get()));
    // A bytearray's own view is of unsigned bytes, the kind that memoryview.cast can turn into
    // another format. The new view shares the same memory, so `data` points at the items it shows.
    return {check(PyObject_CallMethod(raw.get(), "cast", "s", format)), data};
}

// The labels of the codes in a column, in code order.
Ref outcome_labels() {
    // The place in the tuple is the code itself, so the order of OUTCOME_LABELS is part of the
    // answer: reordering it would give new meanings to the numbers in the outcome column.
    Ref labels = check(PyTuple_New(static_cast<Py_ssize_t>(std::size(OUTCOME_LABELS))));
    for (std::size_t i = 0; i < std::size(OUTCOME_LABELS); ++i)
        PyTuple_SET_ITEM(labels.get(), static_cast<Py_ssize_t>(i), check(PyUnicode_InternFromString(OUTCOME_LABELS[i])).release());
    return labels;
}
Ref stop_labels() {
    // The tuple is as long as this list and each name goes to the slot of its enum value, so the
    // values listed must be exactly 0 to 3, in whatever order. A stop added to the enum has to be
    // added here as well, or its code would have no label.
    constexpr Stop STOPS[] = {Stop::goal, Stop::loss_limit, Stop::table_max, Stop::floor};
    Ref labels = check(PyTuple_New(static_cast<Py_ssize_t>(std::size(STOPS))));
    for (const Stop stop : STOPS)
        PyTuple_SET_ITEM(labels.get(), static_cast<Py_ssize_t>(stop), stop_text(stop).release());
    return labels;
}

// PyDict_SetItemString takes a reference of its own, so the value's Ref still drops the one it
// holds and a temporary can be passed.
void set_item(PyObject* dict, const char* key, const Ref& value) {
    pyglue::check_status(PyDict_SetItemString(dict, key, value.get()));
}

// The order matters: the arguments, the seed range and the memory bound are all dealt with before
// the first column is allocated, so a refused call costs nothing. The columns are then made under
// the GIL, filled by the engine through bare pointers, and given out as views without a copy.
PyObject* play_sessions(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        PyObject* seed_arg;
        Py_ssize_t sessions;
        PyObject* threads = Py_None;
        PyObject* progress = Py_None;
        // The addresses follow the format letter by letter. "O!" uses two of them, the type
        // demanded and then the place for the object, which is why PyLong_Type stands before
        // seed_arg; bool and other int subclasses pass it too.
        const SettingObjects objects =
            parse_call(args, kwargs, SETTING_NAMES, "O!n|$OO:play_sessions", {"seed", "sessions", "threads", "progress"},
                       &PyLong_Type, &seed_arg, &sessions, &threads, &progress);
        const Setting setting = setting_of(objects);
        // Also what makes the later casts of the count to an unsigned type sound. Zero is allowed
        // and gives empty columns.
        if (sessions < 0) pyglue::raise(PyExc_ValueError, "sessions must not be negative");
        // An int subclass seeds random.Random by its int value: so does it here.
        Ref seed = check(PyNumber_Index(seed_arg));
        // Made from the plain int and the count together, since it is the whole run of seeds that
        // has to be within range and not just the first.
        const SeedRange seeds(seed.get(), sessions);
        const unsigned thread_count = threads_of(threads);
        BackgroundWork work(progress_of(progress));
        refuse_beyond_memory(sessions);

        // The columns are made empty here and filled by the workers without the GIL.
        const Column outcome = new_column(sessions, "B", 1), stop = new_column(sessions, "B", 1);
        // The item sizes here are the ones that BYTES_PER_SESSION adds up: two columns of one byte
        // and four of eight. A new column must be counted there too, or the memory test would let
        // through more than fits.
        const Column final_balance = new_column(sessions, "d", 8), spins = new_column(sessions, "q", 8);
        const Column max_drawdown = new_column(sessions, "d", 8), staked = new_column(sessions, "d", 8);
        // This is the engine's function of the same name, found through the types of its
        // arguments. The pointers fill its struct by position: final_balance, max_drawdown and
        // staked are all doubles, so swapping two of them would still compile and would silently
        // exchange their columns.
        play_sessions(setting, seeds, static_cast<std::uint64_t>(sessions), thread_count, work,
                      {static_cast<std::uint8_t*>(outcome.data), static_cast<std::uint8_t*>(stop.data),
                       static_cast<double*>(final_balance.data), static_cast<std::int64_t*>(spins.data),
                       static_cast<double*>(max_drawdown.data), static_cast<double*>(staked.data)});

        // The end is worked out as a Python int because seeds may go beyond what a signed 64-bit
        // number holds. Seed 5 with 3 sessions gives range(5, 8), the seeds 5, 6 and 7 in the
        // order of the columns.
        Ref end = check(PyNumber_Add(seed.get(), check(PyLong_FromSsize_t(sessions)).get()));
        Ref answer = check(PyDict_New());
        set_item(answer.get(), "seed", check(PyObject_CallFunctionObjArgs(
                                           reinterpret_cast<PyObject*>(&PyRange_Type), seed.get(), end.get(), nullptr)));
        set_item(answer.get(), "outcome", outcome.view);
        set_item(answer.get(), "stop", stop.view);
        set_item(answer.get(), "final_balance", final_balance.view);
        set_item(answer.get(), "spins", spins.view);
        set_item(answer.get(), "max_drawdown", max_drawdown.view);
        set_item(answer.get(), "staked", staked.view);
        set_item(answer.get(), "outcome_labels", outcome_labels());
        set_item(answer.get(), "stop_labels", stop_labels());
        return answer;
    });
}

// replay's answer: a named tuple of seven, as before, and the balances after
// each spin as an eighth field that is read by name, so that code unpacking
// seven values keeps working.
PyStructSequence_Field replay_fields[] = {
    {"outcome", "the host's label of the end, or None when the numbers ran out first"},
    {"stop", "'goal', 'loss_limit', 'table_max' or 'floor', or 'ran_out'"},
    {"final_balance", "the balance at the end"},
    {"spins", "the staked spins"},
    {"max_drawdown", "the largest fall from a peak"},
    {"next_stake", "the stake the session would size next"},
    {"stakes", "each stake placed, in order"},
    {"balances", "the balance after each staked spin, in order"},
    {nullptr, nullptr},
};
// The 7 is the number of fields that count as the tuple's items. Those after it exist as
// attributes alone, so a field added to the list must go after the first seven to leave unpacking
// unchanged.
PyStructSequence_Desc replay_desc = {"varnel_lab.Replay", "One session replayed on recorded numbers.", replay_fields, 7};
// Set by run_body while the module is imported and used by each call of replay. It holds a
// reference that is not given back, so the type outlives even its name in the module.
PyTypeObject* replay_type = nullptr;

// The numbers are copied into plain ints and checked first, so the engine's replay needs no Python
// object while it runs. The answer is then built field by field in the order of replay_fields.
PyObject* replay(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        PyObject* numbers;
        const Setting setting = setting_of(parse_call(args, kwargs, SETTING_NAMES, "O:replay", {"numbers"}, &numbers));
        std::vector<int> spins;
        pyglue::for_each(numbers, [&](PyObject* number) {
            int overflow = 0;
            // An int too large for a long is reported through the flag and not as a Python error,
            // so it reaches the test below and gets the same ValueError as 37 would, not an
            // OverflowError.
            const long n = PyLong_AsLongAndOverflow(number, &overflow);
            if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
            if (overflow != 0 || n < 0 || n > 36)
                pyglue::raise_format(PyExc_ValueError, "%R is not a pocket from 0 to 36", number);
            // The iterable may be very long, so the reading pauses as the making of lists does,
            // after each 16,384 numbers or so.
            if (spins.size() % ITEMS_PER_BREATH == ITEMS_PER_BREATH - 1) pyglue::breathe();
            spins.push_back(static_cast<int>(n));
        });
        // The history alone leaves nothing to play on, so at least HISTORY + 1 numbers are needed.
        if (spins.size() <= static_cast<std::size_t>(HISTORY))
            pyglue::raise_format(PyExc_ValueError, "needs more than %d numbers: the first %d are the table's history",
                                 HISTORY, HISTORY);

        // No progress callback and no time budget: the work is bounded by the numbers given.
        BackgroundWork work(nullptr);
        const Replay r = replay_session(setting, spins, work);
        Ref answer = check(PyStructSequence_New(replay_type));
        // A null outcome means that the numbers ended before the session did. None is shared and
        // not ours, so it is borrowed, which gives the Ref a reference it can hand over below like
        // the others.
        Ref outcome = r.outcome ? check(PyUnicode_FromString(r.outcome)) : Ref::borrow(Py_None);
        Ref stop = r.stop ? stop_text(*r.stop) : check(PyUnicode_FromString("ran_out"));
        // The order must match replay_fields, since the fields are set by position and nothing
        // checks their names.
        Ref fields[] = {std::move(outcome),
                        std::move(stop),
                        check(PyFloat_FromDouble(r.final_balance)),
                        check(PyLong_FromLongLong(r.spins)),
                        check(PyFloat_FromDouble(r.max_drawdown)),
                        check(PyFloat_FromDouble(r.next_stake)),
                        float_list(r.stakes),
                        float_list(r.balances)};
        // Runs over all eight fields, not the seven that count as items: the last slot would
        // otherwise stay null. PyStructSequence_SetItem takes over each reference, so the Refs are
        // released into it.
        for (Py_ssize_t i = 0; i < 8; ++i) PyStructSequence_SetItem(answer.get(), i, fields[i].release());
        return answer;
    });
}

// The same for a dict held in a Ref, the form in which most of the answers below are built.
void set_item(const Ref& dict, const char* key, const Ref& value) {
    pyglue::check_status(PyDict_SetItemString(dict.get(), key, value.get()));
}

// The distribution of the net result, as (net, probability) pairs.
Ref net_law_list(const std::vector<std::pair<std::int64_t, double>>& law) {
    // The law keeps its net results as whole numbers, which currency_of turns into amounts here,
    // at the last moment; until then equal results compare as equal without rounding.
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(law.size())));
    for (std::size_t i = 0; i < law.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i),
                        check(Py_BuildValue("(dd)", currency_of(law[i].first), law[i].second)).release());
    return list;
}

// (n, chance) pairs, n ascending.
Ref spins_ladder_list(const SpinsLadder& ladder) {
    Ref list = check(PyList_New(0));
    // PyList_Append adds its own reference, unlike PyList_SET_ITEM elsewhere in this file, so the
    // pair is not released and its Ref drops it at the end of the statement.
    for (const auto& [n, p] : ladder)
        pyglue::check_status(PyList_Append(list.get(), check(Py_BuildValue("(Ld)", n, p)).get()));
    return list;
}

// The shares of the stops and the means, as exact_odds names them.
Ref figures_dict(const SessionLaw& law) {
    // Makes a new dict at each call, so callers may add their own keys to it. The compiler does
    // not match the format with what follows: each "s:d" takes one name and one double, and an
    // integer passed there would be misread.
    return check(Py_BuildValue("{s:d,s:d,s:d,s:d,s:d,s:d,s:d}", "p_goal", law.p(Stop::goal), "p_loss_limit",
                               law.p(Stop::loss_limit), "p_table_max", law.p(Stop::table_max), "p_floor",
                               law.p(Stop::floor), "expected_net", law.expected_net, "expected_spins",
                               law.expected_spins, "expected_staked", law.expected_staked));
}

// Uses the same seven keys as figures_dict, so that code can look up the half-width of a figure
// under the figure's own name. A key changed in one has to be changed in the other.
Ref sample_intervals(const Sample& s) {
    // The half-widths lie in an array indexed by the value of the stop, as the labels in
    // stop_labels do.
    const auto share = [&](Stop stop) { return s.share_halfwidth[static_cast<int>(stop)]; };
    return check(Py_BuildValue(
        "{s:d,s:d,s:d,s:d,s:d,s:d,s:d}", "p_goal", share(Stop::goal), "p_loss_limit", share(Stop::loss_limit),
        "p_table_max", share(Stop::table_max), "p_floor", share(Stop::floor), "expected_net", s.net_halfwidth,
        "expected_spins", s.spins_halfwidth, "expected_staked", s.staked_halfwidth));
}

// Covers the four shares and not the means, as Wilson's interval is one for a share. The pair
// holds the two ends themselves, whereas 'ci' holds half a width to be taken on both sides of the
// figure.
Ref wilson_intervals(const Sample& s) {
    Ref dict = check(PyDict_New());
    for (const Stop stop : {Stop::goal, Stop::loss_limit, Stop::table_max, Stop::floor}) {
        const Interval i = s.share_wilson[static_cast<int>(stop)];
        // Built from stop_name, for example "p_loss_limit", while figures_dict writes its keys
        // out: the two agree only as long as the names of the stops stay as they are.
        const std::string key = std::string("p_") + stop_name(stop);
        set_item(dict, key.c_str(), check(Py_BuildValue("(dd)", i.low, i.high)));
    }
    return dict;
}

// A sample's answer: the keys of an exact one, and how it was found.
Ref sample_dict(const Sample& s) {
    // Starts from the same figures as an exact answer, so code that reads p_goal or expected_net
    // need not know the method. 'method' tells the two apart.
    Ref dict = figures_dict(s.law);
    set_item(dict, "method", check(PyUnicode_FromString("monte carlo")));
    set_item(dict, "sessions", check(PyLong_FromUnsignedLongLong(s.sessions)));
    set_item(dict, "seed", check(PyLong_FromUnsignedLongLong(s.first_seed)));
    set_item(dict, "ci", sample_intervals(s));
    set_item(dict, "wilson", wilson_intervals(s));
    set_item(dict, "net_law", net_law_list(s.law.net_law));
    set_item(dict, "spins_over", spins_ladder_list(s.spins_over));
    return dict;
}

// The least `seconds` with which exact_odds, given no max_states, works out a
// setting exactly (its expected work at the default bound's pace), or None
// where no time would do: the setting is past the limit, or not for excursions.
Ref seconds_needed(double states_expected, bool general) {
    // The comparison is negated so that an expected work that is not a number also gives None.
    // With `general` set there is no time to name, because seconds raise the bound for excursions
    // alone.
    if (general || !(states_expected <= static_cast<double>(MAX_STATES_LIMIT))) return Ref::borrow(Py_None);
    // The inverse of max_states_within: 3.6e10 states need 20 seconds, and 20 seconds raise the
    // bound to 3.6e10. The limit of 1e11 comes to about 56 seconds. Below ten seconds the bound
    // does not change with the time, so ten is the least ever named.
    return check(PyFloat_FromDouble(
        std::max(DEFAULT_SECONDS, DEFAULT_SECONDS * states_expected / static_cast<double>(DEFAULT_MAX_STATES))));
}

// Chooses between two shapes of answer. A sample comes with its intervals and with the time an
// exact answer would need, an exact one with its solver and its counts of states. Both hold the
// keys of figures_dict.
Ref odds_dict(const Odds& odds, bool general) {
    if (odds.sample) {
        Ref dict = sample_dict(*odds.sample);
        set_item(dict, "seconds_needed", seconds_needed(odds.states_expected, general));
        return dict;
    }
    Ref dict = figures_dict(odds.law);
    set_item(dict, "method", check(PyUnicode_FromString("exact")));
    // Samples have returned above, so whatever is not excursions here is the general chain.
    set_item(dict, "solver", check(PyUnicode_FromString(odds.method == Method::excursions ? "excursions" : "chain")));
    set_item(dict, "states", check(PyLong_FromSize_t(odds.law.states)));
    set_item(dict, "unfollowed", check(PyFloat_FromDouble(odds.law.unfollowed)));
    // The bound on the states, and the work expected from the peaks tried first
    // that chose the method, beside the states met.
    set_item(dict, "states_bound", check(PyFloat_FromDouble(odds.states_bound)));
    set_item(dict, "states_expected", check(PyFloat_FromDouble(odds.states_expected)));
    // An empty law leaves the key out instead of giving an empty list, and so does a ladder that
    // was not worked out, so readers must test for the key. The general chain is the case where
    // net_law is missing.
    if (!odds.law.net_law.empty()) set_item(dict, "net_law", net_law_list(odds.law.net_law));
    if (odds.spins_over) set_item(dict, "spins_over", spins_ladder_list(*odds.spins_over));
    return dict;
}

// None: no fixed count; otherwise from 1 to MAX_MC_SESSIONS.
std::uint64_t mc_sessions_of(PyObject* mc_sessions) {
    // Zero can stand for "no fixed count" because a count given by the caller is at least 1.
    if (mc_sessions == Py_None) return 0;
    const Py_ssize_t n = PyNumber_AsSsize_t(mc_sessions, PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    if (n < 1) pyglue::raise(PyExc_ValueError, "mc_sessions must be at least 1");
    // The count is compared before it is turned into an unsigned number, and an int beyond
    // Py_ssize_t has already been refused by the conversion above.
    if (n > MAX_MC_SESSIONS)
        pyglue::raise_format(PyExc_ValueError,
                             "mc_sessions must be at most 2**30 (%zd): beyond it the 95 %% half-widths, already "
                             "below 0.00003, change no figure",
                             MAX_MC_SESSIONS);
    return static_cast<std::uint64_t>(n);
}

// A sample that ended fewer than two sessions within its time tells nothing.
[[noreturn]] void raise_too_long_to_sample(const char* function, double seconds) {
    // Python's error formatting has no conversion for a C double, so the seconds are wrapped in a
    // float object and written with %S. That temporary lives until the end of the whole
    // expression, long enough for the message to be made.
    pyglue::raise_format(PyExc_TimeoutError,
                         "%s: fewer than two sessions of this setting ended within %S seconds, too few to tell "
                         "anything",
                         function, check(PyFloat_FromDouble(seconds)).get());
}

// Works in two stages, a plan that picks the method and then the work itself, both under one
// BackgroundWork so that cancelling or running out of time covers the two together. All arguments
// are checked before the plan.
PyObject* exact_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        // The values set here are the defaults: parsing writes to the variables of the arguments
        // that were given and leaves the rest alone.
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        PyObject* mc_sessions_arg = Py_None;
        PyObject* progress = Py_None;
        // An int and not a bool, because the "p" of the format writes a C int; with a smaller type
        // it would write past the variable.
        int general = 0;
        int spins_law = 1;
        PyObject* seconds_arg = Py_None;
        PyObject* mc_seconds_arg = Py_None;
        const Setting setting = setting_of(parse_call(
            args, kwargs, SETTING_NAMES, "|$nOOppOO:exact_odds",
            {"max_states", "mc_sessions", "progress", "general", "spins_law", "seconds", "mc_seconds"}, &max_states,
            &mc_sessions_arg, &progress, &general, &spins_law, &seconds_arg, &mc_seconds_arg));
        checked_max_states(max_states);
        const std::uint64_t mc_sessions = mc_sessions_of(mc_sessions_arg);
        const std::optional<double> seconds = seconds_of(seconds_arg, "seconds");
        // Comes after the check on purpose: the caller's own number is judged first, then the
        // default may be raised to fit the time.
        max_states = max_states_within(kwargs, max_states, seconds);
        const double mc_seconds = seconds_of(mc_seconds_arg, "mc_seconds").value_or(DEFAULT_MC_SECONDS);
        BackgroundWork work(progress_of(progress));
        // Set before the plan is made, so the peaks solved to choose the method count against the
        // caller's seconds too.
        if (seconds) work.set_time_budget(*seconds);
        // Exactly one of sample_sessions and sample_seconds is above zero: a fixed count sets the
        // time to 0, and otherwise the count is 0 and the time decides.
        const OddsRequest request{.max_states = static_cast<double>(max_states),
                                  .general = general != 0,
                                  .spins_law = spins_law != 0,
                                  .sample_sessions = mc_sessions,
                                  .sample_seconds = mc_sessions == 0 ? mc_seconds : 0};
        // The method is chosen from a bound on the states, before any is met.
        const OddsPlan plan = plan_odds(setting, request, work);
        const std::optional<Odds> odds = work_out_odds(setting, plan, request, work);
        // A sample by time that comes back empty had too few sessions, and the message names the
        // time it really had: with seconds=1 and mc_seconds=2 that is 1 second. A sample of a
        // fixed count falls through to the error below.
        if (!odds && plan.method == Method::sample && mc_sessions == 0)
            raise_too_long_to_sample("exact_odds", seconds ? std::min(*seconds, mc_seconds) : mc_seconds);
        if (!odds)
            pyglue::raise_format(PyExc_TimeoutError, "exact_odds took more than its %R seconds: no figures are given",
                                 seconds_arg);
        return odds_dict(*odds, general != 0);
    });
}

// Makes the same plan as exact_odds and stops there. The bound goes through the same two steps, so
// equal arguments lead to the same choice of method.
PyObject* plan_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        PyObject* seconds_arg = Py_None;
        const Setting setting = setting_of(parse_call(args, kwargs, SETTING_NAMES, "|$nO:plan_odds",
                                                      {"max_states", "seconds"}, &max_states, &seconds_arg));
        checked_max_states(max_states);
        // The seconds serve here to raise the bound on the states and nothing else; they are not
        // set as a time budget for the planning.
        max_states = max_states_within(kwargs, max_states, seconds_of(seconds_arg, "seconds"));
        BackgroundWork work(nullptr);
        // The request has to allow for a sample by time, but none is drawn here, so the one second
        // is not spent.
        const OddsRequest request{.max_states = static_cast<double>(max_states), .sample_seconds = 1};
        const OddsPlan plan = plan_odds(setting, request, work);
        // This entry has no `general` argument, so a plan that is not for excursions is reported
        // as a sample.
        const bool exact = plan.method == Method::excursions;
        Ref dict = check(PyDict_New());
        set_item(dict, "method", check(PyUnicode_FromString(exact ? "exact" : "monte carlo")));
        set_item(dict, "states_bound", check(PyFloat_FromDouble(plan.states_bound)));
        set_item(dict, "states_expected", check(PyFloat_FromDouble(plan.states_expected)));
        if (!exact) set_item(dict, "seconds_needed", seconds_needed(plan.states_expected, false));
        return dict;
    });
}

// Goes straight to seeded sessions with no plan and no attempt at an exact answer, which is why
// its time depends on `seconds` and not on the setting.
PyObject* sample_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        PyObject* seconds_arg = Py_None;
        Py_ssize_t seed = 1;
        PyObject* progress = Py_None;
        const Setting setting = setting_of(parse_call(args, kwargs, SETTING_NAMES, "|$OnO:sample_odds",
                                                      {"seconds", "seed", "progress"}, &seconds_arg, &seed,
                                                      &progress));
        const double seconds = seconds_of(seconds_arg, "seconds").value_or(DEFAULT_SAMPLE_SECONDS);
        // Refused before the cast below, which would turn -1 into the largest unsigned seed. Zero
        // is a seed like any other.
        if (seed < 0) pyglue::raise(PyExc_ValueError, "seed must not be negative");
        BackgroundWork work(progress_of(progress));
        const std::optional<Sample> sample = sample_for(setting, seconds, static_cast<std::uint64_t>(seed), work);
        if (!sample) raise_too_long_to_sample("sample_odds", seconds);
        return sample_dict(*sample);
    });
}

PyObject* best_possible(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        // Parsed directly and not by parse_call, since this entry takes four amounts and no full
        // setting. The const_cast is for the type of the C function, which reads the names and
        // does not change them.
        static const char* keywords[] = {"balance", "goal", "loss_limit", "table_max", nullptr};
        PyObject *balance, *goal, *loss_limit, *table_max;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO:best_possible", const_cast<char**>(keywords), &balance,
                                         &goal, &loss_limit, &table_max))
            throw pyglue::PyErrOccurred{};
        // The balance is read with the other amounts, but the solver is given the goal, the loss
        // limit and the table maximum alone.
        const Amounts a = amounts_of(balance, goal, loss_limit, table_max);
        std::optional<BestPossible> best;
        BackgroundWork work(nullptr);
        // The solver runs as a single piece of `work` and leaves its result in `best`, which is
        // read once run has returned. The GIL is down meanwhile, so the lambda must touch no
        // Python object: it takes plain numbers from `a`.
        work.run(1, [&](unsigned) { best = analysis::best_possible(a.goal, a.loss_limit, a.table_max, work); });
        if (!best) return Ref::borrow(Py_None);
        // "O" adds its own reference to True or False, so passing the shared objects as they are
        // keeps their counts right.
        return check(Py_BuildValue("{s:d,s:d,s:d,s:s,s:O}", "p_goal", best->p_goal, "expected_net",
                                   best->expected_net, "expected_spins", best->expected_spins, "policy",
                                   best->table_max_binds ? "bold play within the table maximum" : "bold play",
                                   "optimal", best->optimal ? Py_True : Py_False));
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
        // Negated so that it would also stop a NaN; the loss limit has no such test here.
        if (!(unit > 0)) pyglue::raise(PyExc_ValueError, "base_unit must be above zero");
        const double loss = finite_amount(loss_limit, "loss_limit");
        Ref list = check(PyList_New(0));
        // The namespace is needed: both arguments are plain doubles, so the bare name would find
        // the Python entry being defined here and not the engine's function.
        for (const auto& [name, entries] : analysis::classic_progressions(unit, loss)) {
            // "N" takes over the reference to the list of entries, unlike "O", hence the
            // release(). With "O" the list would leak.
            Ref row = check(Py_BuildValue("(sN)", name.c_str(), float_list(entries).release()));
            pyglue::check_status(PyList_Append(list.get(), row.get()));
        }
        return list;
    });
}

// The values of a list given in place of one setting argument, at most `most` of them.
std::vector<PyObject*> listed(PyObject* iterable, const char* name, std::size_t most, std::vector<Ref>& keep) {
    // Bare pointers, for the convenience of putting them into a SettingObjects. They are valid for
    // as long as the caller's `keep` is, so `keep` has to be declared before them and live as long
    // as they are used.
    std::vector<PyObject*> out;
    pyglue::for_each(iterable, [&](PyObject* value) {
        // Tested before the value is stored, so with a bound of 64 the 65th value raises, and an
        // endless generator is stopped there too.
        if (out.size() == most) pyglue::raise_format(PyExc_ValueError, "at most %zu %ss", most, name);
        // The iterable may be a generator that holds no reference to what it has given out;
        // without this one a value could be freed while its pointer is still in the list.
        keep.push_back(Ref::borrow(value));
        out.push_back(value);
    });
    return out;
}

// Turns two lists of amounts into one family of settings, has the solver work on it once for the
// widest of them, and deals the laws out again under two keys. The family's order, loss limits
// first and goals after, is the link between the two halves.
PyObject* curve_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        PyObject* loss_limits = Py_None;
        PyObject* goals = Py_None;
        PyObject* seconds_arg = Py_None;
        PyObject* progress = Py_None;
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        const SettingObjects objects =
            parse_call(args, kwargs, SETTING_NAMES, "|$OOOOn:curve_odds",
                       {"loss_limits", "goals", "seconds", "progress", "max_states"}, &loss_limits, &goals,
                       &seconds_arg, &progress, &max_states);
        checked_max_states(max_states);
        const std::optional<double> seconds = seconds_of(seconds_arg, "seconds");
        std::vector<Ref> keep;
        // A list that was not given becomes an empty one, so its key still appears in the answer,
        // with no points.
        const auto points = [&](PyObject* amounts, const char* name) {
            return amounts == Py_None ? std::vector<PyObject*>{} : listed(amounts, name, CURVE_POINTS, keep);
        };
        const std::vector<PyObject*> losses = points(loss_limits, "loss limit");
        const std::vector<PyObject*> goal_list = points(goals, "goal");
        // Every point is checked before any is worked out: the loss limits at the
        // setting's goal, then the goals at its loss limit.
        Setting widest = setting_of(objects);
        // Holds the loss-limit points and then the goal points. The loops that build the answer
        // walk it in the same order, so the two must be changed together.
        std::vector<Setting> family;
        for (const auto& [list, arg] : {std::pair{&losses, LOSS_LIMIT}, std::pair{&goal_list, GOAL}})
            for (PyObject* amount : *list) {
                // A fresh copy of the caller's arguments for each point, with one of them
                // replaced, so that no point inherits the amount of the one before.
                SettingObjects one = objects;
                one[arg] = amount;
                family.push_back(setting_of(one));
                // The two largest values are taken separately, so the widest setting may be none
                // of the points: loss limits 100 and 500 at goal 50, with goal 200 at loss limit
                // 100, give goal 200 with loss limit 500.
                widest.goal = std::max(widest.goal, family.back().goal);
                widest.loss_limit = std::max(widest.loss_limit, family.back().loss_limit);
            }
        BackgroundWork work(progress_of(progress));
        if (seconds) work.set_time_budget(*seconds);
        // All empty at first, so when no solver can be planned every point is answered with None.
        std::vector<std::optional<SessionLaw>> laws(family.size());
        if (std::optional<ExcursionSolver> solver = plan_excursions(widest, work)) {
            // Comes before the family is solved, as the narrowest and the widest peak are what the
            // expected work is judged from.
            try_peaks(*solver, work);
            // max_states bounds the work of the whole family here, not that of each point as in
            // goal_loss_grid.
            laws = solver->solve_family(family, static_cast<double>(max_states), work);
        }
        Ref out = check(PyDict_New());
        std::size_t i = 0;
        for (const auto& [list, key] : {std::pair{&losses, "loss_limit"}, std::pair{&goal_list, "goal"}}) {
            Ref answers = check(PyList_New(0));
            // i runs on through both lists and is not set back, while n counts within one: with 3
            // loss limits the first goal is laws[3].
            for (std::size_t n = 0; n < list->size(); ++n, ++i) {
                Ref point = Ref::borrow(Py_None);
                if (laws[i]) {
                    point = figures_dict(*laws[i]);
                    double behind = 0;
                    // Sums the chances of the net results below zero; ending level is not behind.
                    // Nets of -100, 0 and 50 with chances 0.4, 0.1 and 0.5 give 0.4. The test is
                    // on the law's whole numbers, so no rounding can move a result across zero.
                    for (const auto& [net, p] : laws[i]->net_law) behind += net < 0 ? p : 0.0;
                    set_item(point, "p_behind", check(PyFloat_FromDouble(behind)));
                    set_item(point, "unfollowed", check(PyFloat_FromDouble(laws[i]->unfollowed)));
                }
                pyglue::check_status(PyList_Append(answers.get(), point.get()));
            }
            set_item(out, key, answers);
        }
        return out;
    });
}

// Solves a table of goals against loss limits as one flat family of cells, in the manner of
// curve_odds, and folds the laws back into rows. Each cell has a goal and a loss limit of its own,
// so the work grows far less than the number of cells where their rooms are shared.
PyObject* goal_loss_grid(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        Py_ssize_t max_states = GRID_CELL_STATES;
        PyObject* seconds_arg = Py_None;
        // A copy with two names changed, so that callers write goals and loss_limits while the
        // slots stay the same: objects[GOAL] then holds the whole list, to be replaced by one
        // value in every cell.
        SettingNames names = SETTING_NAMES;
        names[GOAL] = "goals";
        names[LOSS_LIMIT] = "loss_limits";
        const SettingObjects objects = parse_call(args, kwargs, names, "|$nO:goal_loss_grid",
                                                  {"max_states", "seconds"}, &max_states, &seconds_arg);
        checked_max_states(max_states);
        const std::optional<double> seconds = seconds_of(seconds_arg, "seconds");
        std::vector<Ref> keep;
        const std::vector<PyObject*> goals = listed(objects[GOAL], "goal", GRID_SIDE, keep);
        const std::vector<PyObject*> losses = listed(objects[LOSS_LIMIT], "loss limit", GRID_SIDE, keep);
        // Every cell is checked before any is worked out.
        std::vector<Setting> cells;
        // Goals on the outside and loss limits inside, the order that the index into `laws` relies
        // on below.
        for (PyObject* goal : goals)
            for (PyObject* loss : losses) {
                SettingObjects cell = objects;
                cell[GOAL] = goal;
                cell[LOSS_LIMIT] = loss;
                cells.push_back(setting_of(cell));
            }
        BackgroundWork work(nullptr);
        // Past it, every cell not yet worked out is None.
        if (seconds) work.set_time_budget(*seconds);
        // The cells share the balance: each room below a peak is solved once for
        // all of them, within the work of max_states for each cell.
        Setting widest = cells.front();
        for (const Setting& cell : cells) {
            widest.goal = std::max(widest.goal, cell.goal);
            widest.loss_limit = std::max(widest.loss_limit, cell.loss_limit);
        }
        std::vector<std::optional<SessionLaw>> laws(cells.size());
        if (std::optional<ExcursionSolver> solver = plan_excursions(widest, work)) {
            try_peaks(*solver, work);
            // The cells share one allowance: 10 goals by 10 loss limits at the default give 100 x
            // 20,000,000 = 2e9 states for all of them. The product is taken in doubles, where it
            // cannot overflow.
            laws = solver->solve_family(cells, static_cast<double>(max_states) * static_cast<double>(cells.size()),
                                        work);
        }
        Ref rows = check(PyList_New(0));
        for (std::size_t i = 0; i < goals.size(); ++i) {
            Ref row = check(PyList_New(0));
            for (std::size_t j = 0; j < losses.size(); ++j) {
                // Row by row: with 3 loss limits, goal 1 and loss limit 2 are at 1 x 3 + 2 = 5.
                const std::optional<SessionLaw>& law = laws[i * losses.size() + j];
                Ref cell = law ? check(Py_BuildValue("{s:d,s:d}", "p_goal", law->p(Stop::goal), "expected_net",
                                                     law->expected_net))
                               : Ref::borrow(Py_None);
                pyglue::check_status(PyList_Append(row.get(), cell.get()));
            }
            pyglue::check_status(PyList_Append(rows.get(), row.get()));
        }
        return rows;
    });
}

// Plans every base unit first, works them out in the order of their expected cost, and answers in
// the order given. Unlike a grid's cells, the units are solved one by one, each with a plan and a
// time budget of its own.
PyObject* base_unit_odds(PyObject*, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&]() -> Ref {
        double seconds_each = 2.0;
        Py_ssize_t max_states = DEFAULT_MAX_STATES;
        SettingNames names = SETTING_NAMES;
        names[BASE_UNIT] = "base_units";
        const SettingObjects objects = parse_call(args, kwargs, names, "|$dn:base_unit_odds",
                                                  {"seconds_each", "max_states"}, &seconds_each, &max_states);
        checked_max_states(max_states);
        if (!(seconds_each > 0) || !std::isfinite(seconds_each))
            pyglue::raise(PyExc_ValueError, "seconds_each must be a positive number of seconds");
        std::vector<Ref> keep;
        const std::vector<PyObject*> units = listed(objects[BASE_UNIT], "base unit", GRID_SIDE, keep);
        // All the settings are made before the first plan, so one bad unit is refused at once and
        // not after the others have been worked out.
        std::vector<Setting> settings;
        for (PyObject* unit : units) {
            SettingObjects one = objects;
            one[BASE_UNIT] = unit;
            settings.push_back(setting_of(one));
        }
        // Cheapest first, each within its own budget on whatever method it
        // takes, its stake table's setup included: a slow one never holds up a quick one.
        const OddsRequest request{.max_states = static_cast<double>(max_states)};
        std::vector<OddsPlan> plans;
        std::vector<std::pair<double, std::size_t>> order;
        for (std::size_t i = 0; i < settings.size(); ++i) {
            // The planning has a BackgroundWork of its own, so its clock starts with this unit and
            // is not shared with the others or with the solve below.
            BackgroundWork setup(nullptr);
            setup.set_time_budget(seconds_each);
            plans.push_back(plan_odds(settings[i], request, setup));
            // The place in the caller's list travels with the cost, since sorting would otherwise
            // lose which unit a plan belongs to.
            order.emplace_back(plans.back().states_expected, i);
        }
        // Pairs compare by cost and then by place, so units of equal cost keep the caller's order.
        std::sort(order.begin(), order.end());
        // Indexed by place in the caller's list and filled in order of cost. `order` names each
        // place once, so no slot is left empty for the loop that builds the answer.
        std::vector<Ref> answers(units.size());
        for (const auto& [bound, i] : order) {
            BackgroundWork work(nullptr);
            work.set_time_budget(seconds_each);
            const auto odds = work_out_odds(settings[i], plans[i], request, work);
            // Running out of time gives None for this unit and the loop goes on, where exact_odds
            // would raise TimeoutError.
            answers[i] = odds ? odds_dict(*odds, false) : Ref::borrow(Py_None);
        }
        Ref list = check(PyList_New(0));
        for (std::size_t i = 0; i < units.size(); ++i) {
            // Gives back the caller's own object for the unit, not a number made from it, so the
            // answer can be matched with what was passed in. "O" adds references, so `keep` and
            // `answers` still drop theirs.
            Ref row = check(Py_BuildValue("(OO)", units[i], answers[i].get()));
            pyglue::check_status(PyList_Append(list.get(), row.get()));
        }
        return list;
    });
}

// In this and the docs below, the text up to the "--" line is in the form CPython takes as a
// signature for help() and inspect. It must begin with the function's own name and end with that
// line and an empty one, or it is shown as ordinary text.
const char play_sessions_doc[] =
    "play_sessions(mode, progression, base_unit, balance, goal, loss_limit, table_max, seed, sessions,\n"
    "              *, threads=None, progress=None)\n"
    "--\n\n"
    "Play `sessions` sessions of one setting on the native table; session i is\n"
    "seeded with seed + i, exactly as random.Random(seed + i) would be (by its\n"
    "magnitude: -7 plays as 7). seed is an int, and every seed + i must lie\n"
    "within -(2**64 - 1) and 2**64 - 1: a run that goes beyond is refused with\n"
    "OverflowError, never played with other seeds. Returns the results as\n"
    "columns, a dict of one compact array per field, session i at index i:\n"
    "seed (a range), outcome and stop (memoryviews of codes, format 'B', read\n"
    "through the tuples outcome_labels and stop_labels), final_balance,\n"
    "max_drawdown and staked (format 'd') and spins (format 'q'). outcome is\n"
    "'Won', 'Lost', 'Tied' or 'Table Limit'; stop 'goal', 'loss_limit',\n"
    "'table_max' or 'floor'. The sessions run on up to `threads` threads (None:\n"
    "both cores) and the columns are filled without holding the GIL; the results\n"
    "do not depend on the threads. progress, if given, is called as\n"
    "progress(done_fraction, seconds_left) during long work; an exception it\n"
    "raises stops the work and is raised here. A count whose columns would not\n"
    "fit in the memory available now is refused with MemoryError before any\n"
    "session.";

// The fields in brackets are the seven that count as items in replay_desc, and balances is named
// apart for that reason. Keep the two in step.
const char replay_doc[] =
    "replay(mode, progression, base_unit, balance, goal, loss_limit, table_max, numbers)\n"
    "--\n\n"
    "One session on a table that shows `numbers` (pockets 0 to 36) in order: the\n"
    "first 13 as its history, the next while the session reads the table, then\n"
    "one per stake. Returns a Replay, a named tuple (outcome, stop, final_balance,\n"
    "spins, max_drawdown, next_stake, stakes) whose field balances, read by name,\n"
    "holds the balance after each staked spin (its length is spins); outcome is\n"
    "None and stop 'ran_out' when the numbers end before the session does.";

// The defaults in the signature are written by hand: 18000000000 is DEFAULT_MAX_STATES and 2.0 is
// DEFAULT_MC_SECONDS, and the text repeats DEFAULT_SECONDS and MAX_STATES_LIMIT as 10 and 1e11. A
// change to a constant has to be made here as well.
const char exact_odds_doc[] =
    "exact_odds(mode, progression, base_unit, balance, goal, loss_limit, table_max,\n"
    "           *, max_states=18000000000, mc_sessions=None, progress=None,\n"
    "           general=False, spins_law=True, seconds=None, mc_seconds=2.0)\n"
    "--\n\n"
    "The whole law of a session of this setting, worked out exactly ('method':\n"
    "'exact'): the probability of each stop (p_goal, p_loss_limit, p_table_max,\n"
    "p_floor), the expected net result, spins and total staked, and under\n"
    "'net_law' the probability of each net result, as (net, probability) pairs,\n"
    "and, with spins_law, where the states are few enough to follow spin by spin,\n"
    "under\n"
    "'spins_over' the chance that a session lasts more than n spins, as (n,\n"
    "chance) pairs for n = 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000\n"
    "(a chance below 1e-12 is given as 0; sample_odds gives the sampled share).\n"
    "'solver' says how: 'excursions' (any progression, peak by peak, on both\n"
    "cores) or, with general=True, 'chain' (the general chain, which gives no\n"
    "'net_law'). The method is chosen before the solve, from the work expected\n"
    "('states_expected': the bound on the states, 'states_bound', scaled by\n"
    "the share of it that the narrowest and the widest peak meet, both solved\n"
    "first; the bound itself where either meets more than 50,000,000 states).\n"
    "Multipliers that a visit of a peak reaches less often than 1e-20\n"
    "are not followed; 'unfollowed' is their whole chance (about 1e-18), and\n"
    "the four stop shares sum to 1 less it. A setting whose expected work passes\n"
    "max_states (about ten seconds of work; when it is not given, a call whose\n"
    "seconds are more than 10 may take as much more work, up to 1e11), whose\n"
    "progression has more than 1000 entries or whose stake table alone would\n"
    "pass 250,000 stakes is not solved: its figures come from seeded sessions\n"
    "as sample_odds gives them ('method': 'monte carlo'), as many as end within\n"
    "mc_seconds, or mc_sessions of them when that is given, beside\n"
    "'seconds_needed': the least seconds with which a call without max_states\n"
    "would work them out exactly, at the default's pace of work, or None where\n"
    "no time would. progress, if given, is called as progress(done_fraction,\n"
    "seconds_left) during long work; an exception it raises stops the work and\n"
    "is raised here. seconds, if given, bounds the whole call, whatever its\n"
    "method: past it, TimeoutError (a sample of mc_sessions included; a sample\n"
    "by time ends within it with the sessions that ended).\n"
    "general=True takes the general chain (up to 5,000,000 states) even where\n"
    "excursions serve. The work runs without the GIL, and Ctrl-C stops it.";

const char plan_odds_doc[] =
    "plan_odds(mode, progression, base_unit, balance, goal, loss_limit, table_max,\n"
    "          *, max_states=18000000000, seconds=None)\n"
    "--\n\n"
    "How exact_odds would answer this setting, given the same max_states and\n"
    "seconds, told before its work: 'method' is 'exact' or 'monte carlo' (past\n"
    "the exact engine's bounds), beside 'states_expected' and 'states_bound'\n"
    "as exact_odds gives them, and for 'monte carlo' 'seconds_needed' as\n"
    "exact_odds gives it. It solves the two peaks that tell the expected\n"
    "work (a small share of the whole).";

// The 10,000 points repeat CURVE_POINTS, which applies to each of the two lists separately.
const char curve_odds_doc[] =
    "curve_odds(mode, progression, base_unit, balance, goal, loss_limit, table_max,\n"
    "           *, loss_limits=None, goals=None, seconds=None, progress=None,\n"
    "           max_states=18000000000)\n"
    "--\n\n"
    "The exact figures of the setting at each of loss_limits (at its goal) and at\n"
    "each of goals (at its loss limit), at most 10,000 of each: {'loss_limit':\n"
    "[...], 'goal': [...]}, each point the keys of exact_odds' figures with\n"
    "'p_behind' (the chance of ending below the start) and 'unfollowed', or\n"
    "None where it was not worked out within seconds or max_states. Where every\n"
    "amount is a whole number of quarters, an excursion below a peak depends on\n"
    "its room down to the floor alone, so each room is solved once and lent to\n"
    "every point: a whole curve costs little more than its widest point.\n"
    "Points are finished narrowest first. The work runs without the GIL.";

// seconds=0.5 repeats DEFAULT_SAMPLE_SECONDS, while seed=1 is the starting value set in
// sample_odds itself.
const char sample_odds_doc[] =
    "sample_odds(mode, progression, base_unit, balance, goal, loss_limit, table_max,\n"
    "            *, seconds=0.5, seed=1, progress=None)\n"
    "--\n\n"
    "The figures of a session of this setting from as many seeded sessions as end\n"
    "within `seconds` on both cores ('method': 'monte carlo'): the keys of\n"
    "exact_odds' answer (p_goal, p_loss_limit, p_table_max, p_floor,\n"
    "expected_net, expected_spins, expected_staked, net_law, the share of each\n"
    "net result seen, spins_over, the share of the sessions longer than each n),\n"
    "their 95 % half-widths under 'ci' (never zero: a share's\n"
    "covers Wilson's interval, under 'wilson'; a mean's is at least a cent, or a\n"
    "spin over the count), and 'sessions', the count, seeded seed, seed + 1, ...\n"
    "The figures of a given count and seed are always the same; the count is\n"
    "what the time allowed. Returns within about `seconds` whatever the setting;\n"
    "TimeoutError when fewer than two sessions ended in that time. progress, if\n"
    "given, is called as progress(done_fraction, seconds_left); an exception it\n"
    "raises stops the work and is raised here. Ctrl-C stops it.";

const char best_possible_doc[] =
    "best_possible(balance, goal, loss_limit, table_max)\n"
    "--\n\n"
    "The highest chance of reaching the goal that any way of staking even chances\n"
    "in whole cents can reach from this start, floor and goal: bold play, which\n"
    "stakes what the goal still needs or all that may still be lost, whichever is\n"
    "smaller. Returns {'p_goal', 'expected_net', 'expected_spins', 'policy',\n"
    "'optimal'}. When the table maximum cuts a bold stake short, the figures are\n"
    "those of bold play within the maximum. A maximum small next to the room\n"
    "between floor and goal (near-flat play) is solved for every balance in one\n"
    "pass, and 'optimal' says whether any other stake in whole cents would do\n"
    "better anywhere; otherwise 'optimal' is False (a lower bound on the best\n"
    "possible). None when that chain is too wide to solve exactly. The work\n"
    "runs without the GIL, and Ctrl-C stops it.";

const char classic_progressions_doc[] =
    "classic_progressions(base_unit, loss_limit)\n"
    "--\n\n"
    "[(name, entries), ...]: doubling, Fibonacci and a ladder 1..n, each as far\n"
    "as the loss limit covers one lost cycle of its stakes (in cents, as a\n"
    "session rounds them), and a single entry 1 (which, under this strategy's\n"
    "cycle rule, is not flat betting).";

// Here max_states is GRID_CELL_STATES, the smaller bound for one cell, and not the default that
// the other entries share.
const char goal_loss_grid_doc[] =
    "goal_loss_grid(mode, progression, base_unit, balance, goals, loss_limits, table_max,\n"
    "               *, max_states=20000000, seconds=None)\n"
    "--\n\n"
    "One row per goal, one cell per loss limit: {'p_goal', 'expected_net'} worked\n"
    "out exactly, or None where the work it needs passes max_states for each cell\n"
    "(its rooms counted from the narrowest cell's up), or where seconds, if given,\n"
    "ran out before the cell was worked out. The cells are solved together as\n"
    "curve_odds solves its points. Every cell is checked as a setting before any\n"
    "is worked out.";

const char base_unit_odds_doc[] =
    "base_unit_odds(mode, progression, base_units, balance, goal, loss_limit, table_max,\n"
    "               *, seconds_each=2.0, max_states=18000000000)\n"
    "--\n\n"
    "[(base_unit, odds), ...] in the order given, odds as exact_odds gives them\n"
    "when exact, or None. The base units are worked out cheapest first, each\n"
    "within its own seconds_each on whichever method it takes, so a slow one\n"
    "never drops a quick one.";

// Kept in static storage and not const, because a Python function object holds on to the address
// of its PyMethodDef. There is no null entry at the end, as run_body walks the array by its own
// length.
PyMethodDef functions[] = {
    pyglue::function_def("play_sessions", play_sessions, play_sessions_doc),
    pyglue::function_def("replay", replay, replay_doc),
    pyglue::function_def("exact_odds", exact_odds, exact_odds_doc),
    pyglue::function_def("plan_odds", plan_odds, plan_odds_doc),
    pyglue::function_def("curve_odds", curve_odds, curve_odds_doc),
    pyglue::function_def("sample_odds", sample_odds, sample_odds_doc),
    pyglue::function_def("best_possible", best_possible, best_possible_doc),
    pyglue::function_def("classic_progressions", classic_progressions, classic_progressions_doc),
    pyglue::function_def("goal_loss_grid", goal_loss_grid, goal_loss_grid_doc),
    pyglue::function_def("base_unit_odds", base_unit_odds, base_unit_odds_doc),
};

void run_body(PyObject* module) {
    // By reference, so that &def is the address of the array's own entry; a copy would be gone at
    // the end of each turn.
    for (PyMethodDef& def : functions) pyglue::add_function(module, &def);
    // The engine's own constants, for code that shows its figures: the z of
    // every 95 % interval, and the results a table shows before a session.
    pyglue::check_status(PyModule_AddObjectRef(module, "Z95", check(PyFloat_FromDouble(Z95)).get()));
    // Given out so that code preparing numbers for replay can tell how many of them go to the
    // history.
    pyglue::check_status(PyModule_AddIntConstant(module, "HISTORY", HISTORY));
    Ref type = check(reinterpret_cast<PyObject*>(PyStructSequence_NewType(&replay_desc)));
    // The module gets a reference of its own here and `type` keeps the first one, which the next
    // line hands to replay_type.
    pyglue::check_status(PyModule_AddObjectRef(module, "Replay", type.get()));
    replay_type = reinterpret_cast<PyTypeObject*>(type.release());
}

// A constexpr object because it serves as a template argument of SingleInitModule below.
constexpr pyglue::ModuleSpec LAB{
    .name = "varnel_lab",
    .already_imported = "Module 'varnel_lab' has already been imported. Re-initialisation is not supported.",
    .body = run_body,
};

}  // namespace
}  // namespace varnel::analysis

// The import system looks for PyInit_ followed by the module's name, so this name and the .name in
// LAB must change together. It stands outside the namespaces, which is why LAB is written in full.
PyMODINIT_FUNC PyInit_varnel_lab() { return pyglue::SingleInitModule<varnel::analysis::LAB>::init(); }
