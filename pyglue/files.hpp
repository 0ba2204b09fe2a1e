// `with open(path, mode) as f:` as the module's own code would write it.
#pragma once
#include <Python.h>

#include "calls.hpp"
#include "error.hpp"
#include "globals.hpp"

namespace pyglue {

// open(path, mode), with `open` read as a global of `module`.
inline Ref open_file(PyObject* module, PyObject* path, const char* mode) {
    Ref open = global(module, "open");
    Ref mode_text = check(PyUnicode_FromString(mode));
    return call(open.get(), path, mode_text.get());
}

// The body runs with the open file; the file is closed on every way out,
// and an error from the body wins over one from closing.
template <class Body>
auto with_open(PyObject* module, PyObject* path, const char* mode, Body&& body) {
    Ref file = open_file(module, path, mode);
    auto result = [&] {
        try {
            return body(file.get());
        } catch (const PyErrOccurred&) {
            cleanup_keeping_error([&] { call_method(file.get(), "close"); });
            throw;
        }
    }();
    call_method(file.get(), "close");
    return result;
}

}  // namespace pyglue
