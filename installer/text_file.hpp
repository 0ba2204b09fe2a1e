// Text files read and written with the interpreter's own open(): the default
// encoding, universal newlines on reading, LF written as the platform's line
// separator. Each function throws pyglue::PyErrOccurred with the error pending.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"

namespace installer {

// `with open(path) as f: return f.readlines()`, as a list.
pyglue::Ref read_lines(PyObject* path);

// `with open(path) as f: return f.read()`
pyglue::Ref read_text(PyObject* path);

// Replaces the file at `path` by the items of `items` (strs, written one after
// another) so that it is never seen half written: a new file is written and
// synced beside it and then renamed over it. Any failure removes the new file
// and leaves the old one byte for byte. `os` is the os module to use.
void replace_file(PyObject* os, PyObject* path, PyObject* items);

}  // namespace installer
