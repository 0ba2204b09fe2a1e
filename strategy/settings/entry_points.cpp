// read_data_from_file and process_varnel_data as the host calls them.
#include "pyglue/args.hpp"
#include "strategy/entry_points.hpp"
#include "strategy/settings/settings.hpp"

namespace varnel {

const char process_varnel_data_doc[] =
    "Parse HTML form data for Varnel (new interface).\n"
    "\n"
    "Expected keys:\n"
    "  varnel_mode: one of 'red', 'black', 'even', 'odd', 'high', 'low',\n"
    "               'ftw color', 'ftw parity', 'ftw range'\n"
    "  varnel_progression: a list or a string, e.g. [1,2,3,4,5,6] or \"1,2,3,4,5,6\"\n"
    "\n"
    "Returns (mode: str, progression: list[float]).\n"
    "\n"
    "Backward tolerance: a form that still sends varnel_target together with\n"
    "varnel_ftw is translated to one of the mode strings.";

// Argument binding runs inside the boundary as well, because a C++ exception must not unwind into
// the interpreter's own frames.
PyObject* read_data_from_file(PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&] {
        PyObject* file_path = pyglue::bind_single_arg("read_data_from_file", args, kwargs);
        // This reads without emptying the file, unlike consume_settings_file, so repeated calls
        // can return the same settings. An empty file gives None instead of waiting.
        return read_settings_file(module, file_path);
    });
}

PyObject* process_varnel_data(PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&] {
        PyObject* data = pyglue::bind_single_arg("process_varnel_data", args, kwargs);
        // module is passed on because a progression given as text is read with the module's ast
        // global.
        return parse_form_data(module, data);
    });
}

}  // namespace varnel
