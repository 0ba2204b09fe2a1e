// The host's form data as a mode and a progression, with the old form's keys
// translated and the progression read as a literal or as separated numbers.
#include "strategy/settings/settings.hpp"

#include <initializer_list>

#include "pyglue/calls.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"
#include "strategy/settings/values.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

using pyglue::Ref;
using namespace settings_values;

namespace {

// Texts must already be stripped and lower-cased by the caller; a value that is not a str is no
// mode.
bool is_mode(PyObject* text) { return PyUnicode_Check(text) && mode_from_text(text) != Mode::unknown; }

// The six plain sides: the modes that bet one side always.
bool is_side(PyObject* text) {
    const Mode mode = PyUnicode_Check(text) ? mode_from_text(text) : Mode::unknown;
    // The three follow-the-winner modes are named one by one, so a further mode of that sort has
    // to be added here or it passes as a plain side.
    return mode != Mode::unknown && mode != Mode::ftw_color && mode != Mode::ftw_parity && mode != Mode::ftw_range;
}

bool text_in(PyObject* text, std::initializer_list<const char*> choices) {
    // Guards PyUnicode_CompareWithASCIIString, which requires a str.
    if (!PyUnicode_Check(text)) return false;
    for (const char* choice : choices)
        if (PyUnicode_CompareWithASCIIString(text, choice) == 0) return true;
    return false;
}

Ref dict_get(PyObject* data, const char* key, PyObject* fallback) {
    Ref name = pyglue::new_str(key);
    // Calls the object's own get method, so data has to offer one as a dict does; a JSON list
    // would raise AttributeError.
    return pyglue::call_method(data, "get", name.get(), fallback);
}

// The old form's target and follow-the-winner switch, as one of the nine modes.
Ref translate_old_style(PyObject* data) {
    Ref color = pyglue::new_str("color");
    Ref target_raw = dict_get(data, "varnel_target", color.get());
    Ref target = str_strip_lower(target_raw.get());
    Ref yes = pyglue::new_str("true");
    Ref ftw_raw = dict_get(data, "varnel_ftw", yes.get());
    Ref ftw_text = str_strip_lower(ftw_raw.get());
    // Words outside this list, such as "off" or "0", mean off. JSON true also matches, since it
    // has become "true" by now.
    const bool ftw = text_in(ftw_text.get(), {"1", "true", "yes", "on"});

    // For a plain side the switch has no effect, so it is returned before ftw is looked at.
    if (is_side(target.get())) return target;
    if (text_in(target.get(), {"parity", "even/odd"})) return pyglue::new_str(ftw ? "ftw parity" : "even");
    if (text_in(target.get(), {"range", "high/low"})) return pyglue::new_str(ftw ? "ftw range" : "high");
    // The catch-all for "color" and for unknown targets: "ftw color" with the switch on, "red"
    // with it off.
    return pyglue::new_str(ftw ? "ftw color" : "red");
}

// The literal reading: a Python literal when given as text, else the value itself.
Ref parse_progression_literal(PyObject* module, PyObject* prog_raw) {
    Ref v = Ref::borrow(prog_raw);
    if (PyUnicode_Check(prog_raw)) {
        Ref ast = pyglue::global(module, "ast");
        v = pyglue::call_method(ast.get(), "literal_eval", prog_raw);
    }
    // A list given directly and a text such as "[1, 2]" meet here, and both give [1.0, 2.0].
    if (is_list_or_tuple(v.get())) return floats_of(v.get());
    Ref value = pyglue::check(PyNumber_Float(v.get()));
    // A single number becomes a progression of one entry: 5 gives [5.0].
    return pyglue::check(Py_BuildValue("[O]", value.get()));
}

// Numbers separated by commas or semicolons, blanks between them ignored.
Ref parse_progression_separated(PyObject* prog_raw) {
    Ref text = pyglue::check(PyObject_Str(prog_raw));
    Ref semicolon = pyglue::new_str(";");
    Ref comma = pyglue::new_str(",");
    // Semicolons become commas so that one split serves both: "1; 2" gives the items "1" and " 2",
    // then [1.0, 2.0].
    Ref commas = pyglue::call_method(text.get(), "replace", semicolon.get(), comma.get());
    Ref items = pyglue::call_method(commas.get(), "split", comma.get());
    Ref result = pyglue::check(PyList_New(0));
    pyglue::for_each(items.get(), [&](PyObject* item) {
        Ref stripped = pyglue::call_method(item, "strip");
        // A trailing separator leaves a blank item, which float() would refuse.
        if (!pyglue::truthy(stripped.get())) return;
        Ref value = pyglue::check(PyNumber_Float(item));
        pyglue::check_status(PyList_Append(result.get(), value.get()));
    });
    return result;
}

Ref parse_progression(PyObject* module, PyObject* prog_raw) {
    try {
        return parse_progression_literal(module, prog_raw);
    } catch (const pyglue::PyErrOccurred&) {
        // When clear_if_exception returns false, the error is passed on and the second reading is
        // not tried.
        if (!pyglue::clear_if_exception()) throw;
    }
    return parse_progression_separated(prog_raw);
}

}  // namespace

Ref parse_form_data(PyObject* module, PyObject* data) {
    Ref mode_raw = dict_get(data, "varnel_mode", Py_None);
    Ref mode = PyUnicode_Check(mode_raw.get()) ? strip_lower(mode_raw.get()) : Ref::borrow(Py_None);
    // A known varnel_mode wins, and the old keys are then not read at all.
    if (mode.get() == Py_None || !is_mode(mode.get())) mode = translate_old_style(data);

    // The default takes the same path as a given list, so an absent key yields floats, 1.0 to 6.0.
    Ref fallback = default_progression_ints();
    Ref prog_raw = dict_get(data, "varnel_progression", fallback.get());
    Ref progression = parse_progression(module, prog_raw.get());
    // The separated reading returns an empty list for a text like ",;", and callers rely on at
    // least one entry.
    if (PyList_GET_SIZE(progression.get()) == 0) progression = default_progression_ints();
    return pyglue::check(PyTuple_Pack(2, mode.get(), progression.get()));
}

}  // namespace varnel
