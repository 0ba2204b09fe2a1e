// A session's mode and progression: from the settings file when `number` is
// 0, otherwise from `number` itself, normalised either way.
#include "strategy/settings/settings.hpp"

#include "pyglue/numbers.hpp"
#include "strategy/settings/values.hpp"

namespace varnel {

using pyglue::Ref;
using namespace settings_values;

namespace {

// `list` is one this module made, so its items are read directly.
std::vector<Ref> entries_of(PyObject* list) {
    std::vector<Ref> entries;
    const Py_ssize_t n = PyList_GET_SIZE(list);
    entries.reserve(static_cast<std::size_t>(n));
    // The entries outlive the list, which is released when take_session_settings returns, so each
    // is held by its own Ref.
    for (Py_ssize_t i = 0; i < n; ++i) entries.push_back(Ref::borrow(PyList_GET_ITEM(list, i)));
    return entries;
}

}  // namespace

SessionSettings take_session_settings(PyObject* module, PyObject* number_arg) {
    Ref number = Ref::borrow(number_arg);
    Ref zero = pyglue::new_int(0);
    if (pyglue::eq(number.get(), zero.get())) {
        Ref data = consume_settings_file(module);
        Ref parsed = parse_form_data(module, data.get());
        // Turns the (mode, progression) tuple into the same [mode, progression] shape a caller may
        // pass directly, so the steps below serve both.
        number = pyglue::check(PySequence_List(parsed.get()));
    }

    const bool sequence = is_list_or_tuple(number.get());
    const Py_ssize_t length = sequence ? PySequence_Size(number.get()) : 0;
    if (length < 0) throw pyglue::PyErrOccurred{};

    SessionSettings settings;
    if (length >= 1) {
        Ref first = pyglue::check(PySequence_GetItem(number.get(), 0));
        settings.mode = str_strip_lower(first.get());
    } else {
        // Reached when number is neither a list nor a tuple, or is empty; the progression then
        // falls back to its default too.
        settings.mode = pyglue::new_str("ftw color");
    }

    Ref source = default_progression_ints();
    if (length >= 2) {
        Ref second = pyglue::check(PySequence_GetItem(number.get(), 1));
        // The progression is not parsed from text here: ["red", "1,2"] keeps the default 1 to 6.
        if (is_list_or_tuple(second.get())) source = std::move(second);
    }
    Ref progression;
    try {
        progression = floats_of(source.get());
    } catch (const pyglue::PyErrOccurred&) {
        // A single entry that float() refuses discards the given progression as a whole: [1, "x"]
        // ends as 1 to 6.
        if (!pyglue::clear_if_exception()) throw;
        progression = default_progression_ints();
    }
    // Keeps the promise of at least one entry when the given list is empty.
    if (PyList_GET_SIZE(progression.get()) == 0) progression = default_progression_ints();
    settings.progression = entries_of(progression.get());
    return settings;
}

}  // namespace varnel
