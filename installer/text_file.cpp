#include "installer/text_file.hpp"

#include <cstring>
#include <utility>

#include "installer/as_python.hpp"
#include "pyglue/calls.hpp"
#include "pyglue/error.hpp"
#include "pyglue/files.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"

namespace installer {

using pyglue::check;
using pyglue::Ref;

namespace {

Ref text(const char* value) { return check(PyUnicode_FromString(value)); }
Ref number(long value) { return check(PyLong_FromLong(value)); }

// When the pending error is a PermissionError: clears it and returns true.
bool clear_if_not_permitted() {
    if (!PyErr_ExceptionMatches(PyExc_PermissionError)) return false;
    PyErr_Clear();
    return true;
}

// The items, once each is known to be a str that the file's encoding can
// hold: the error a write would give comes before anything is written.
Ref checked_items(PyObject* file, PyObject* items) {
    Ref list = check(PySequence_List(items));
    Ref encoding = pyglue::getattr(file, "encoding");
    Ref errors = pyglue::getattr(file, "errors");
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
        Ref item = Ref::borrow(PyList_GET_ITEM(list.get(), i));  // kept while encode runs
        if (!PyUnicode_Check(item.get())) {
            const char* type_name = Py_TYPE(item.get())->tp_name;
            if (const char* dot = std::strrchr(type_name, '.')) type_name = dot + 1;
            PyErr_Format(PyExc_TypeError, "write() argument must be str, not %.50s", type_name);
            throw pyglue::PyErrOccurred{};
        }
        pyglue::call_method(item.get(), "encode", encoding.get(), errors.get());
    }
    return list;
}

// f.flush(), then os.fsync(f.fileno()): the file's content is on the disk.
void sync(PyObject* os, PyObject* file) {
    pyglue::call_method(file, "flush");
    Ref fileno = pyglue::call_method(file, "fileno");
    pyglue::call_method(os, "fsync", fileno.get());
}

// As the host's own open(path, "w") writes: the same file, the same links,
// owner and folder entry. Opened without emptying it, so a failure before
// the first byte is written leaves it whole.
void write_in_place(PyObject* module, PyObject* os, PyObject* target, PyObject* items) {
    pyglue::with_open(module, target, "r+", [&](PyObject* file) {
        Ref checked = checked_items(file, items);
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(checked.get()); ++i) {
            Ref item = Ref::borrow(PyList_GET_ITEM(checked.get(), i));
            pyglue::call_method(file, "write", item.get());
        }
        pyglue::call_method(file, "truncate");
        sync(os, file);
    });
}

// The new file takes the page's owner and group, or its group alone, as far
// as this process may give them; where it may not, it keeps its own.
void keep_owner(PyObject* os, PyObject* temp_path, PyObject* status) {
    Ref chown = pyglue::optional_attr(os, "chown");
    if (!chown) return;  // no owners on this platform
    Ref uid = pyglue::getattr(status, "st_uid");
    Ref gid = pyglue::getattr(status, "st_gid");
    Ref temp_status = pyglue::call_method(os, "stat", temp_path);
    Ref temp_uid = pyglue::getattr(temp_status.get(), "st_uid");
    Ref temp_gid = pyglue::getattr(temp_status.get(), "st_gid");
    if (pyglue::eq(uid.get(), temp_uid.get()) && pyglue::eq(gid.get(), temp_gid.get())) return;
    if (PyObject* done = PyObject_CallFunctionObjArgs(chown.get(), temp_path, uid.get(), gid.get(), nullptr)) {
        Py_DECREF(done);
        return;
    }
    if (!clear_if_not_permitted()) throw pyglue::PyErrOccurred{};
    Ref unchanged = number(-1);
    if (PyObject* done =
            PyObject_CallFunctionObjArgs(chown.get(), temp_path, unchanged.get(), gid.get(), nullptr)) {
        Py_DECREF(done);
        return;
    }
    if (!clear_if_not_permitted()) throw pyglue::PyErrOccurred{};
}

enum class Replaced { yes, not_permitted };

// A new file beside the page, written, synced, given the page's owner and
// permission bits, then renamed over it. `not_permitted` when the folder
// takes no new file or the new file may not take the page's name; nothing
// is left behind then.
Replaced replace_whole(PyObject* module, PyObject* os, PyObject* target, PyObject* items,
                       PyObject* status, PageLocks* locks) {
    Ref os_path = pyglue::getattr(os, "path");
    Ref split = pyglue::call_method(os_path.get(), "split", target);
    auto parts = pyglue::unpack<2>(split.get());
    Ref directory = std::move(parts[0]);
    Ref name = std::move(parts[1]);
    Ref dot = text(".");
    Ref named = check(PyNumber_Add(dot.get(), name.get()));
    Ref prefix = check(PyNumber_Add(named.get(), dot.get()));
    Ref suffix = text(".tmp");

    Ref tempfile = pyglue::import("tempfile");
    Ref mkstemp = pyglue::getattr(tempfile.get(), "mkstemp");
    Ref no_args = check(PyTuple_New(0));
    Ref kwargs = check(Py_BuildValue("{sOsOsO}", "prefix", prefix.get(), "suffix", suffix.get(), "dir",
                                     directory.get()));
    Ref made = Ref::steal(PyObject_Call(mkstemp.get(), no_args.get(), kwargs.get()));
    if (!made) {
        if (clear_if_not_permitted()) return Replaced::not_permitted;
        throw pyglue::PyErrOccurred{};
    }
    // Plain variables, not structured bindings: the cleanups below capture
    // them, which clang before 16 refuses for bindings.
    auto made_parts = pyglue::unpack<2>(made.get());
    Ref fd = std::move(made_parts[0]);
    Ref temp_path = std::move(made_parts[1]);

    try {
        Ref file;
        try {
            file = pyglue::open_file(module, fd.get(), "w");
        } catch (const pyglue::PyErrOccurred&) {
            pyglue::cleanup_keeping_error([&] { pyglue::call_method(os, "close", fd.get()); });
            throw;
        }
        pyglue::with_file(file.get(), [&](PyObject* f) {
            pyglue::for_each(items, [&](PyObject* item) { pyglue::call_method(f, "write", item); });
            sync(os, f);
        });

        // Owner first: a change of owner clears the set-id bits that chmod sets.
        keep_owner(os, temp_path.get(), status);
        Ref st_mode = pyglue::getattr(status, "st_mode");
        Ref mask = number(07777);
        Ref permissions = check(PyNumber_And(st_mode.get(), mask.get()));
        pyglue::call_method(os, "chmod", temp_path.get(), permissions.get());

        if (locks) locks->before_replace(target, temp_path.get());
        Ref replace = pyglue::getattr(os, "replace");
        Ref done = Ref::steal(PyObject_CallFunctionObjArgs(replace.get(), temp_path.get(), target, nullptr));
        if (locks) locks->after_replace(static_cast<bool>(done));
        if (!done) {
            if (!clear_if_not_permitted()) throw pyglue::PyErrOccurred{};
            pyglue::call_method(os, "unlink", temp_path.get());
            return Replaced::not_permitted;
        }
    } catch (const pyglue::PyErrOccurred&) {
        pyglue::cleanup_keeping_error([&] { pyglue::call_method(os, "unlink", temp_path.get()); });
        throw;
    }
    return Replaced::yes;
}

}  // namespace

Ref read_lines(PyObject* module, PyObject* path) {
    return pyglue::with_open(module, path, "r", [](PyObject* file) {
        Ref lines = pyglue::call_method(file, "readlines");
        return check(PySequence_List(lines.get()));
    });
}

Ref read_text(PyObject* module, PyObject* path) {
    return pyglue::with_open(module, path, "r",
                          [](PyObject* file) { return pyglue::call_method(file, "read"); });
}

void write_back(PyObject* module, PyObject* os, PyObject* path, PyObject* items, PageLocks* locks) {
    Ref os_path = pyglue::getattr(os, "path");
    // Through a symbolic link, write the file it names, not the link.
    Ref resolved = pyglue::call_method(os_path.get(), "realpath", path);
    Ref target = pyglue::call_method(os, "fsdecode", resolved.get());

    // A file that may not be opened for writing is not written, as with
    // open(path, "w"); no O_CREAT and no truncation, so nothing changes here.
    {
        Ref flags = pyglue::getattr(os, "O_WRONLY");
        Ref fd = pyglue::call_method(os, "open", target.get(), flags.get());
        pyglue::call_method(os, "close", fd.get());
    }

    Ref status = pyglue::call_method(os, "stat", target.get());
    Ref links = pyglue::getattr(status.get(), "st_nlink");
    Ref one = number(1);
    // A new file would take only one of the page's names.
    if (pyglue::gt(links.get(), one.get())) {
        write_in_place(module, os, target.get(), items);
        return;
    }
    if (replace_whole(module, os, target.get(), items, status.get(), locks) == Replaced::yes) return;
    write_in_place(module, os, target.get(), items);
}

}  // namespace installer
