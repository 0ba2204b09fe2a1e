// `with open(path, mode) as f:` as the module's own code would write it.
#pragma once
#include <Python.h>

#include <type_traits>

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

// `with file:` for a file already open: the body runs with it, the file is
// closed on every way out, and an error from the body wins over one from
// closing. Returns what the body returns.
template <class Body>
auto with_file(PyObject* file, Body&& body) {
    const auto run = [&] {
        try {
            return body(file);
        } catch (const PyErrOccurred&) {
            cleanup_keeping_error([&] { call_method(file, "close"); });
            throw;
        }
    };
    if constexpr (std::is_void_v<decltype(run())>) {
        run();
        call_method(file, "close");
    } else {
        auto result = run();
        call_method(file, "close");
        return result;
    }
}

// `with open(path, mode) as f:`
template <class Body>
auto with_open(PyObject* module, PyObject* path, const char* mode, Body&& body) {
    Ref file = open_file(module, path, mode);
    return with_file(file.get(), body);
}

}  // namespace pyglue
