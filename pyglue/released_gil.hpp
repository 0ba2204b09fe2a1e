// The GIL set down for native work that touches no Python object, so the
// interpreter's other threads run meanwhile (Py_BEGIN_ALLOW_THREADS as a
// scope). The work takes it back briefly with `with_gil` to run signal
// handlers; an error raised there stays pending for the entry point.
#pragma once
#include <Python.h>

#include <chrono>
#include <thread>

#include "error.hpp"

namespace pyglue {

// For a long loop that must hold the GIL (it reads or makes Python objects):
// runs pending signal handlers, and lets the interpreter's other threads take
// their turn, so that neither waits for the whole loop. Set down and taken
// straight back, the GIL stayed with this thread (measured: a replay's lists of
// a million floats held the interpreter 0.23 s); a pause of 50 us lets a waiting
// thread wake and take it, at most a few percent of a loop that breathes every
// 16,384 items.
inline void breathe() {
    check_status(PyErr_CheckSignals());
    Py_BEGIN_ALLOW_THREADS
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    Py_END_ALLOW_THREADS
}

class ReleasedGil {
public:
    ReleasedGil() noexcept : saved_(PyEval_SaveThread()) {}
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;
    ~ReleasedGil() { PyEval_RestoreThread(saved_); }

    // Runs `f` holding the GIL, and sets it down again afterwards, also when
    // `f` throws: the scope's end takes it back for good.
    template <class F>
    void with_gil(F&& f) {
        PyEval_RestoreThread(saved_);
        struct SetDown {
            PyThreadState*& saved;
            ~SetDown() { saved = PyEval_SaveThread(); }
        } set_down{saved_};
        f();
    }

private:
    PyThreadState* saved_;
};

}  // namespace pyglue
