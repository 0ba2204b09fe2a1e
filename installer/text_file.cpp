#include "installer/text_file.hpp"

#include <utility>

#include "pyglue/calls.hpp"
#include "pyglue/error.hpp"

namespace installer {

using pyglue::check;
using pyglue::check_status;
using pyglue::Ref;

namespace {

Ref builtin(const char* name) {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    PyObject* fn = PyDict_GetItemString(builtins, name);  // borrowed
    if (fn == nullptr) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw pyglue::PyErrOccurred{};
    }
    return Ref::borrow(fn);
}

Ref open_file(PyObject* file, const char* mode) {
    Ref open = builtin("open");
    Ref mode_str = check(PyUnicode_FromString(mode));
    return pyglue::call(open.get(), file, mode_str.get());
}

// Runs `cleanup` with the pending error set aside and puts that error back
// afterwards: what went wrong first is what the caller sees.
template <class Cleanup>
void keeping_pending_error(Cleanup&& cleanup) noexcept {
    PyObject* pending = PyErr_GetRaisedException();
    try {
        cleanup();
    } catch (...) {
    }
    PyErr_Clear();
    PyErr_SetRaisedException(pending);
}

// The body of a `with open(path) as f:` block: f is closed on every way out.
template <class Body>
Ref with_open_file(PyObject* path, const char* mode, Body&& body) {
    Ref file = open_file(path, mode);
    Ref result;
    try {
        result = body(file.get());
    } catch (const pyglue::PyErrOccurred&) {
        keeping_pending_error([&] { pyglue::call_method(file.get(), "close"); });
        throw;
    }
    pyglue::call_method(file.get(), "close");
    return result;
}

// `first, second = value` for the pairs that os.path.split and mkstemp return.
std::pair<PyObject*, PyObject*> pair_items(PyObject* value) {
    if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != 2)
        pyglue::raise(PyExc_ValueError, "expected a pair of values");
    return {PyTuple_GET_ITEM(value, 0), PyTuple_GET_ITEM(value, 1)};
}

}  // namespace

Ref read_lines(PyObject* path) {
    return with_open_file(path, "r", [](PyObject* file) {
        Ref lines = pyglue::call_method(file, "readlines");
        return check(PySequence_List(lines.get()));
    });
}

Ref read_text(PyObject* path) {
    return with_open_file(path, "r", [](PyObject* file) { return pyglue::call_method(file, "read"); });
}

void replace_file(PyObject* os, PyObject* path, PyObject* items) {
    Ref os_path = pyglue::getattr(os, "path");
    // Through a symbolic link, replace the file it names, not the link.
    Ref resolved = pyglue::call_method(os_path.get(), "realpath", path);
    Ref target = pyglue::call_method(os, "fsdecode", resolved.get());

    // A file that may not be opened for writing is not written, as with
    // open(path, "w"); no O_CREAT and no truncation, so nothing changes here.
    {
        Ref flags = pyglue::getattr(os, "O_WRONLY");
        Ref fd = pyglue::call_method(os, "open", target.get(), flags.get());
        pyglue::call_method(os, "close", fd.get());
    }

    Ref split = pyglue::call_method(os_path.get(), "split", target.get());
    const auto [directory, name] = pair_items(split.get());
    Ref prefix = check(PyUnicode_FromFormat(".%U.", name));
    Ref suffix = check(PyUnicode_FromString(".tmp"));

    Ref tempfile = pyglue::import("tempfile");
    Ref mkstemp = pyglue::getattr(tempfile.get(), "mkstemp");
    Ref no_args = check(PyTuple_New(0));
    Ref kwargs = check(
        Py_BuildValue("{sOsOsO}", "prefix", prefix.get(), "suffix", suffix.get(), "dir", directory));
    Ref made = check(PyObject_Call(mkstemp.get(), no_args.get(), kwargs.get()));
    const auto [fd, temp_path] = pair_items(made.get());

    try {
        Ref file;
        try {
            file = open_file(fd, "w");
        } catch (const pyglue::PyErrOccurred&) {
            keeping_pending_error([&] { pyglue::call_method(os, "close", fd); });
            throw;
        }
        try {
            Ref iterator = check(PyObject_GetIter(items));
            while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
                pyglue::call_method(file.get(), "write", item.get());
            }
            if (PyErr_Occurred()) throw pyglue::PyErrOccurred{};
            pyglue::call_method(file.get(), "flush");
            Ref fileno = pyglue::call_method(file.get(), "fileno");
            pyglue::call_method(os, "fsync", fileno.get());
        } catch (const pyglue::PyErrOccurred&) {
            keeping_pending_error([&] { pyglue::call_method(file.get(), "close"); });
            throw;
        }
        pyglue::call_method(file.get(), "close");

        // The page keeps its permission bits.
        Ref status = pyglue::call_method(os, "stat", target.get());
        Ref st_mode = pyglue::getattr(status.get(), "st_mode");
        const long mode = PyLong_AsLong(st_mode.get());
        if (mode == -1 && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
        Ref permissions = check(PyLong_FromLong(mode & 07777));
        pyglue::call_method(os, "chmod", temp_path, permissions.get());

        pyglue::call_method(os, "replace", temp_path, target.get());
    } catch (const pyglue::PyErrOccurred&) {
        keeping_pending_error([&] { pyglue::call_method(os, "unlink", temp_path); });
        throw;
    }
}

}  // namespace installer
