/*
 * Turns the host's form data, or a [mode, progression] given directly, into a normalised mode text
 * and a list of progression entries. take_session_settings drives it: a number equal to 0 goes
 * through consume_settings_file and parse_form_data, and the result then passes the same
 * normalisation as a directly given value. The old form's keys are consulted when varnel_mode
 * gives no known mode. Errors travel as pyglue::PyErrOccurred with the Python error set, and two
 * places catch them to try another reading or the default progression.
 */
#include "strategy/settings.hpp"

#include <initializer_list>

#include "pyglue/calls.hpp"
#include "pyglue/files.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

using pyglue::Ref;

namespace {

// The type test comes first, so mode_from_text is handed str objects alone.
bool is_mode(PyObject* text) { return PyUnicode_Check(text) && mode_from_text(text) != Mode::unknown; }

// The six plain sides: the modes that bet one side always.
bool is_side(PyObject* text) {
    const Mode mode = PyUnicode_Check(text) ? mode_from_text(text) : Mode::unknown;
    // Written by exclusion: a mode added to Mode counts as a plain side until it is excluded here
    // as well.
    return mode != Mode::unknown && mode != Mode::ftw_color && mode != Mode::ftw_parity && mode != Mode::ftw_range;
}

bool text_in(PyObject* text, std::initializer_list<const char*> choices) {
    // The comparison below needs a str, so other types are answered here. It matches exactly,
    // which is why callers normalise the text first and the choices are lower case.
    if (!PyUnicode_Check(text)) return false;
    for (const char* choice : choices)
        if (PyUnicode_CompareWithASCIIString(text, choice) == 0) return true;
    return false;
}

// x.strip().lower(), the methods looked up on x as Python would.
Ref strip_lower(PyObject* x) {
    Ref stripped = pyglue::call_method(x, "strip");
    return pyglue::call_method(stripped.get(), "lower");
}

Ref str_strip_lower(PyObject* x) {
    // str() comes first so that values other than text can be read: JSON true arrives as True and
    // becomes "true".
    Ref text = pyglue::check(PyObject_Str(x));
    return strip_lower(text.get());
}

Ref default_progression_ints() { return pyglue::check(Py_BuildValue("[iiiiii]", 1, 2, 3, 4, 5, 6)); }

bool is_list_or_tuple(PyObject* x) { return PyList_Check(x) || PyTuple_Check(x); }

// [float(x) for x in items]
Ref floats_of(PyObject* items) {
    Ref result = pyglue::check(PyList_New(0));
    pyglue::for_each(items, [&](PyObject* item) {
        // float() also takes numeric text, so ["1", 2] gives [1.0, 2.0]. An item it refuses
        // throws, and the partly filled list is dropped.
        Ref value = pyglue::check(PyNumber_Float(item));
        pyglue::check_status(PyList_Append(result.get(), value.get()));
    });
    return result;
}

// The fallback stands in for an absent key; a key present with None still gives None.
Ref dict_get(PyObject* data, const char* key, PyObject* fallback) {
    Ref name = pyglue::new_str(key);
    return pyglue::call_method(data, "get", name.get(), fallback);
}

// The old form's target and follow-the-winner switch, as one of the nine modes.
Ref translate_old_style(PyObject* data) {
    Ref color = pyglue::new_str("color");
    Ref target_raw = dict_get(data, "varnel_target", color.get());
    Ref target = str_strip_lower(target_raw.get());
    Ref yes = pyglue::new_str("true");
    // A missing switch counts as on, while a null one becomes "none", which is not an accepted
    // word, and counts as off.
    Ref ftw_raw = dict_get(data, "varnel_ftw", yes.get());
    Ref ftw_text = str_strip_lower(ftw_raw.get());
    const bool ftw = text_in(ftw_text.get(), {"1", "true", "yes", "on"});

    // A plain side wins over the switch: "red" stays "red" even when varnel_ftw is on.
    if (is_side(target.get())) return target;
    // With "parity", a switch of "on" gives "ftw parity" and "off" gives "even".
    if (text_in(target.get(), {"parity", "even/odd"})) return pyglue::new_str(ftw ? "ftw parity" : "even");
    if (text_in(target.get(), {"range", "high/low"})) return pyglue::new_str(ftw ? "ftw range" : "high");
    // Other targets end here, the default "color" among them, so a form with neither old key gives
    // "ftw color".
    return pyglue::new_str(ftw ? "ftw color" : "red");
}

// The literal reading: a Python literal when given as text, else the value itself.
Ref parse_progression_literal(PyObject* module, PyObject* prog_raw) {
    Ref v = Ref::borrow(prog_raw);
    if (PyUnicode_Check(prog_raw)) {
        Ref ast = pyglue::global(module, "ast");
        // literal_eval reads "1,2,3" as a tuple, which becomes [1.0, 2.0, 3.0], and "5" as a
        // single number, which becomes [5.0].
        v = pyglue::call_method(ast.get(), "literal_eval", prog_raw);
    }
    if (is_list_or_tuple(v.get())) return floats_of(v.get());
    Ref value = pyglue::check(PyNumber_Float(v.get()));
    return pyglue::check(Py_BuildValue("[O]", value.get()));
}

// Numbers separated by commas or semicolons, blanks between them ignored.
Ref parse_progression_separated(PyObject* prog_raw) {
    Ref text = pyglue::check(PyObject_Str(prog_raw));
    Ref semicolon = pyglue::new_str(";");
    Ref comma = pyglue::new_str(",");
    // With one separator left, a single split is enough: "1;2,,3" becomes "1,2,,3", and the blank
    // item is skipped below, giving [1.0, 2.0, 3.0].
    Ref commas = pyglue::call_method(text.get(), "replace", semicolon.get(), comma.get());
    Ref items = pyglue::call_method(commas.get(), "split", comma.get());
    Ref result = pyglue::check(PyList_New(0));
    pyglue::for_each(items.get(), [&](PyObject* item) {
        Ref stripped = pyglue::call_method(item, "strip");
        if (!pyglue::truthy(stripped.get())) return;
        // float() ignores surrounding whitespace, so the unstripped item converts just as well.
        Ref value = pyglue::check(PyNumber_Float(item));
        pyglue::check_status(PyList_Append(result.get(), value.get()));
    });
    return result;
}

Ref parse_progression(PyObject* module, PyObject* prog_raw) {
    try {
        return parse_progression_literal(module, prog_raw);
    } catch (const pyglue::PyErrOccurred&) {
        // "1;2;3" is no Python literal and lands here. The Python error has to be cleared before
        // the second reading makes further Python calls; an error in that reading goes on to the
        // caller.
        if (!pyglue::clear_if_exception()) throw;
    }
    return parse_progression_separated(prog_raw);
}

std::vector<Ref> entries_of(PyObject* list) {
    std::vector<Ref> entries;
    // The GET macros do not check their argument, so it must be a real list; the caller passes one
    // built in these functions.
    const Py_ssize_t n = PyList_GET_SIZE(list);
    entries.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) entries.push_back(Ref::borrow(PyList_GET_ITEM(list, i)));
    return entries;
}

// The settings file under the user's roaming application data.
Ref settings_file_path(PyObject* module) {
    Ref os = pyglue::global(module, "os");
    Ref path = pyglue::getattr(os.get(), "path");
    Ref appdata_name = pyglue::new_str("APPDATA");
    // getenv gives None when APPDATA is unset, and path.join then raises TypeError.
    Ref appdata = pyglue::call_method(os.get(), "getenv", appdata_name.get());
    Ref folder_name = pyglue::new_str("Halvick_Roulette");
    Ref folder = pyglue::call_method(path.get(), "join", appdata.get(), folder_name.get());
    {
        Ref makedirs = pyglue::getattr(os.get(), "makedirs");
        Ref args = pyglue::check(PyTuple_Pack(1, folder.get()));
        // exist_ok lets later sessions find the folder already there without an error.
        Ref kwargs = pyglue::check(Py_BuildValue("{s:O}", "exist_ok", Py_True));
        pyglue::check(PyObject_Call(makedirs.get(), args.get(), kwargs.get()));
    }
    Ref file_name = pyglue::new_str("form_data.txt");
    return pyglue::call_method(path.get(), "join", folder.get(), file_name.get());
}

// Reads the settings the host wrote, then empties the file so that they serve
// one session only; an empty file means the host has not written yet.
Ref consume_settings_file(PyObject* module) {
    Ref file_path = settings_file_path(module);
    // The read must come before the file is opened with "w", which discards its contents.
    Ref data = read_settings_file(module, file_path.get());
    // Emptied by opening it for writing, as `with open(path, "w"): pass` does.
    pyglue::with_open(module, file_path.get(), "w", [](PyObject*) { return 0; });
    while (data.get() == Py_None) data = read_settings_file(module, file_path.get());
    return data;
}

}  // namespace

Ref read_settings_file(PyObject* module, PyObject* file_path) {
    Ref os = pyglue::global(module, "os");
    Ref path = pyglue::getattr(os.get(), "path");
    Ref size = pyglue::call_method(path.get(), "getsize", file_path);
    Ref zero = pyglue::new_int(0);
    // json.load raises on an empty file, so emptiness is reported as None before opening it. A
    // missing file raises already at getsize.
    if (pyglue::eq(size.get(), zero.get())) return Ref::borrow(Py_None);

    return pyglue::with_open(module, file_path, "r", [&](PyObject* file) {
        Ref json = pyglue::global(module, "json");
        return pyglue::call_method(json.get(), "load", file);
    });
}

Ref parse_form_data(PyObject* module, PyObject* data) {
    Ref mode_raw = dict_get(data, "varnel_mode", Py_None);
    Ref mode = PyUnicode_Check(mode_raw.get()) ? strip_lower(mode_raw.get()) : Ref::borrow(Py_None);
    // An unknown text such as "blue" is treated like a missing mode and goes to the old keys.
    if (mode.get() == Py_None || !is_mode(mode.get())) mode = translate_old_style(data);

    Ref fallback = default_progression_ints();
    Ref prog_raw = dict_get(data, "varnel_progression", fallback.get());
    Ref progression = parse_progression(module, prog_raw.get());
    // Reached by a text holding nothing but separators, or by an empty list.
    if (PyList_GET_SIZE(progression.get()) == 0) progression = default_progression_ints();
    return pyglue::check(PyTuple_Pack(2, mode.get(), progression.get()));
}

SessionSettings take_session_settings(PyObject* module, PyObject* number_arg) {
    Ref number = Ref::borrow(number_arg);
    Ref zero = pyglue::new_int(0);
    // This is Python equality, so 0.0 and False also select the settings file.
    if (pyglue::eq(number.get(), zero.get())) {
        Ref data = consume_settings_file(module);
        Ref parsed = parse_form_data(module, data.get());
        number = pyglue::check(PySequence_List(parsed.get()));
    }

    const bool sequence = is_list_or_tuple(number.get());
    const Py_ssize_t length = sequence ? PySequence_Size(number.get()) : 0;
    // A list or tuple subclass can have a __len__ that raises, which shows up as -1.
    if (length < 0) throw pyglue::PyErrOccurred{};

    SessionSettings settings;
    if (length >= 1) {
        Ref first = pyglue::check(PySequence_GetItem(number.get(), 0));
        settings.mode = str_strip_lower(first.get());
    } else {
        settings.mode = pyglue::new_str("ftw color");
    }

    Ref source = default_progression_ints();
    if (length >= 2) {
        Ref second = pyglue::check(PySequence_GetItem(number.get(), 1));
        // A second item of another type, even a text such as "1,2", leaves the default in place.
        if (is_list_or_tuple(second.get())) source = std::move(second);
    }
    Ref progression;
    try {
        progression = floats_of(source.get());
    } catch (const pyglue::PyErrOccurred&) {
        if (!pyglue::clear_if_exception()) throw;
        // One unusable item replaces the whole progression, not just that entry.
        progression = default_progression_ints();
    }
    // An empty list converts without error, so it needs this separate test to keep at least one
    // entry.
    if (PyList_GET_SIZE(progression.get()) == 0) progression = default_progression_ints();
    settings.progression = entries_of(progression.get());
    return settings;
}

}  // namespace varnel
