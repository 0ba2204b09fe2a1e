// Owned references: one handle per strong reference, so no strategy code has
// to pair increfs and decrefs by hand.
#pragma once
#include <Python.h>

#include <utility>

namespace pyglue {

class Ref {
public:
    Ref() noexcept = default;
    // Copies hold a reference of their own, as Python names do.
    Ref(const Ref& other) noexcept : p_(Py_XNewRef(other.p_)) {}
    Ref& operator=(const Ref& other) noexcept {
        if (this != &other) {
            PyObject* old = p_;
            p_ = Py_XNewRef(other.p_);
            Py_XDECREF(old);
        }
        return *this;
    }
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = p_;
            p_ = std::exchange(other.p_, nullptr);
            Py_XDECREF(old);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    // Takes over a new reference (may be null).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference of our own to a borrowed pointer (may be null).
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    PyObject* get() const noexcept { return p_; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // A second owned reference to the same object.
    Ref copy() const noexcept { return borrow(p_); }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

}  // namespace pyglue
