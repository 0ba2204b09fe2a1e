// The settings file the host writes from its form, under the user's roaming
// application data: read, and consumed by a session.
#include "strategy/settings/settings.hpp"

#include "pyglue/calls.hpp"
#include "pyglue/files.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/numbers.hpp"

namespace varnel {

using pyglue::Ref;

namespace {

// The settings file under the user's roaming application data.
Ref settings_file_path(PyObject* module) {
    Ref os = pyglue::global(module, "os");
    Ref path = pyglue::getattr(os.get(), "path");
    Ref appdata_name = pyglue::new_str("APPDATA");
    Ref appdata = pyglue::call_method(os.get(), "getenv", appdata_name.get());
    Ref folder_name = pyglue::new_str("Halvick_Roulette");
    Ref folder = pyglue::call_method(path.get(), "join", appdata.get(), folder_name.get());
    {
        Ref makedirs = pyglue::getattr(os.get(), "makedirs");
        Ref args = pyglue::check(PyTuple_Pack(1, folder.get()));
        Ref kwargs = pyglue::check(Py_BuildValue("{s:O}", "exist_ok", Py_True));
        pyglue::check(PyObject_Call(makedirs.get(), args.get(), kwargs.get()));
    }
    Ref file_name = pyglue::new_str("form_data.txt");
    return pyglue::call_method(path.get(), "join", folder.get(), file_name.get());
}

}  // namespace

Ref read_settings_file(PyObject* module, PyObject* file_path) {
    Ref os = pyglue::global(module, "os");
    Ref path = pyglue::getattr(os.get(), "path");
    Ref size = pyglue::call_method(path.get(), "getsize", file_path);
    Ref zero = pyglue::new_int(0);
    if (pyglue::eq(size.get(), zero.get())) return Ref::borrow(Py_None);

    return pyglue::with_open(module, file_path, "r", [&](PyObject* file) {
        Ref json = pyglue::global(module, "json");
        return pyglue::call_method(json.get(), "load", file);
    });
}

Ref consume_settings_file(PyObject* module) {
    Ref file_path = settings_file_path(module);
    Ref data = read_settings_file(module, file_path.get());
    // Emptied by opening it for writing, as `with open(path, "w"): pass` does.
    pyglue::with_open(module, file_path.get(), "w", [](PyObject*) {});
    while (data.get() == Py_None) data = read_settings_file(module, file_path.get());
    return data;
}

}  // namespace varnel
