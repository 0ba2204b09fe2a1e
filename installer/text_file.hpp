// Text files read and written with the interpreter's own open() as the
// module's code sees it: the default encoding, universal newlines on reading,
// LF written as the platform's line separator. Each function throws
// pyglue::PyErrOccurred with the error pending.
#pragma once
#include <Python.h>

#include "installer/page_lock.hpp"
#include "pyglue/ref.hpp"

namespace installer {

// `with open(path) as f: return f.readlines()`, as a list.
pyglue::Ref read_lines(PyObject* module, PyObject* path);

// `with open(path) as f: return f.read()`
pyglue::Ref read_text(PyObject* module, PyObject* path);

// Writes the items of `items` (strs, one after another) as the new content of
// the file at `path`, through a symbolic link to the file it names. As a
// rule a new file is written and synced beside it and then takes its name,
// with the page's permission bits, owner and group where the platform allows:
// the page is never seen half written, and any failure removes the new file
// and leaves the old one byte for byte. A page with other hard links, or one
// whose folder takes no new file while the page itself may be written, is
// written in place instead, as open(path, "w") would, after every item has
// been checked to be text the file can hold. `os` is the os module to use;
// `locks`, when given, moves the run's lock on the page to its replacement.
void write_back(PyObject* module, PyObject* os, PyObject* path, PyObject* items, PageLocks* locks);

}  // namespace installer
