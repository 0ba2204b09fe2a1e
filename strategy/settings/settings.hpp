// The user's settings for a session: the settings file the host writes from
// its form, its parsing into a mode and a progression, and the session's
// normalisation of either that or a directly given [mode, progression].
#pragma once
#include <Python.h>

#include <vector>

#include "pyglue/ref.hpp"

namespace varnel {

// The parsed JSON value of the file, or None when the file is empty.
pyglue::Ref read_settings_file(PyObject* module, PyObject* file_path);

// Reads the settings the host wrote, then empties the file so that they serve
// one session only; an empty file is read again until the host has written it.
pyglue::Ref consume_settings_file(PyObject* module);

// (mode, progression) from the form's data.
pyglue::Ref parse_form_data(PyObject* module, PyObject* data);

struct SessionSettings {
    pyglue::Ref mode;                      // str, stripped and lower-cased
    std::vector<pyglue::Ref> progression;  // at least one entry
};

// `number` equal to 0 consumes the settings file; anything else carries the settings.
SessionSettings take_session_settings(PyObject* module, PyObject* number);

}  // namespace varnel
