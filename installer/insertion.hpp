// The three anchored insertion functions the module publishes, and the one
// routine behind them that the install run also calls.
#pragma once
#include <Python.h>

#include "installer/page_lock.hpp"

namespace installer {

// Lines after the anchor that are copied ahead of the block. With none, the
// anchor line gives up its LF instead, so the block continues right after it.
enum class Copied : int { none = 0, one = 1, three = 3 };

// Inserts `code_to_add` after the first line of `file_path` that contains
// `target_line`. Ordinary errors (Exception) are printed, never raised; any
// other error throws pyglue::PyErrOccurred with it pending. `module` supplies
// the `os` module and open(), read at each call as Python code reads a
// global. `locks`, when given, are the install run's locks on the page.
void insert_after_anchor(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                         PyObject* target_line, Copied copied, PageLocks* locks);

PyObject* add_code_after_line(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* add_code_after_two_lines(PyObject* module, PyObject* args, PyObject* kwargs);
PyObject* add_code_after_three_lines(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace installer
