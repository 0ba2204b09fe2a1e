// One marker exception for "the interpreter has an error pending". C++ code
// throws it right after a failing C API call; the entry point's boundary
// catches it and returns NULL, so the caller sees the original exception.
#pragma once
#include <Python.h>

#include <cassert>
#include <exception>
#include <new>
#include <stdexcept>

#include "ref.hpp"

namespace pyglue {

struct PyErrOccurred {
    // Thrown only with an error pending: the boundary returns NULL on its word.
    PyErrOccurred() noexcept { assert(PyErr_Occurred() != nullptr); }
};

// A new reference from the C API, or a throw when it signalled an error.
inline Ref check(PyObject* p) {
    if (p == nullptr) throw PyErrOccurred{};
    return Ref::steal(p);
}

// A status from the C API (-1 on error), passed through otherwise.
inline int check_status(int status) {
    if (status == -1 && PyErr_Occurred()) throw PyErrOccurred{};
    return status;
}

// Sets a Python exception and throws the marker.
[[noreturn]] inline void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrOccurred{};
}

// Sets a Python exception with a PyErr_Format message and throws the marker.
template <class... Args>
[[noreturn]] void raise_format(PyObject* type, const char* format, Args... args) {
    PyErr_Format(type, format, args...);
    throw PyErrOccurred{};
}

// Sets the pending error aside for the life of the scope and puts it back at
// its end, dropping whatever the cleanup inside raised: what went wrong first
// is what the caller sees.
class ErrorScope {
public:
    ErrorScope() noexcept : pending_(PyErr_GetRaisedException()) {}
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;
    ~ErrorScope() {
        PyErr_Clear();
        PyErr_SetRaisedException(pending_);
    }

private:
    PyObject* pending_;
};

// Runs `cleanup` inside an ErrorScope; its own failure is dropped.
template <class Cleanup>
void cleanup_keeping_error(Cleanup&& cleanup) noexcept {
    ErrorScope scope;
    try {
        cleanup();
    } catch (...) {
    }
}

// Where a named fallback applies: true (and the error cleared) when the
// pending error is an ordinary Exception; otherwise the error stays pending.
inline bool clear_if_exception() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    return true;
}

// As clear_if_exception, for a fallback that reports the error itself: the
// pending error when it is an ordinary Exception (then no longer pending);
// otherwise an empty Ref, and the error stays pending.
inline Ref take_if_exception() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return Ref{};
    return Ref::steal(PyErr_GetRaisedException());
}

// The one place where C++ meets the interpreter's calling convention. No
// exception leaves it: the marker returns NULL with its error pending, and any
// other C++ exception becomes the Python exception nearest to its meaning,
// with its message: a failed allocation MemoryError, a size beyond what a
// container can hold OverflowError, an argument out of range ValueError,
// anything else RuntimeError.
template <class Body>
PyObject* boundary(Body&& body) noexcept {
    try {
        return body().release();
    } catch (const PyErrOccurred&) {
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::domain_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "an unknown C++ exception");
    }
    return nullptr;
}

}  // namespace pyglue
