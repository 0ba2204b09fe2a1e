// The interpreter's shared generator, drawn from natively only while that is
// provably the same as calling `random.randint(0, 36)` through the module.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"
#include "strategy/offline/draw_batch.hpp"
#include "strategy/offline/table.hpp"

namespace varnel::offline {

// Holds a copy of the generator's state while native draws stand in for the
// interpreter's. The state goes back with give_back(); on an error path the
// destructor puts it back, so the generator always reflects exactly the draws
// consumed.
//
// Draws come a batch at a time. Between batches the interpreter gets to run
// its signal handlers (and any collection it has scheduled); as those may
// run Python code, the standard randint and round are then checked again.
class SharedGenerator {
public:
    explicit SharedGenerator(PyObject* module) noexcept : module_(module) {}
    SharedGenerator(const SharedGenerator&) = delete;
    SharedGenerator& operator=(const SharedGenerator&) = delete;
    ~SharedGenerator();

    // True when the module's `random.randint` is the standard one, untouched,
    // bound to a standard generator; its state is then held here. Runs no
    // Python code apart from the generator's own getstate.
    bool take();
    bool held() const noexcept { return static_cast<bool>(owner_); }
    void give_back();

    // Before each draw: false when the draws may no longer be native (randint
    // or round replaced by a signal handler); the state is then still held,
    // at exactly the draws taken. A handler's error is thrown.
    bool ready() {
        if (!batch_.empty()) return true;
        return next_batch();
    }
    // One spin drawn natively (after ready()): true when it lands on a covered number.
    bool hit() noexcept { return batch_.hit(); }
    // Native draws run no Python code: round cannot change under them.
    static constexpr bool changed() noexcept { return false; }

private:
    bool next_batch();
    void store();

    PyObject* module_;
    pyglue::Ref owner_;  // the random.Random instance whose state is held
    DrawBatch batch_;
};

// One spin drawn through the interpreter: the module's `random` and its
// `randint` looked up at each spin, as module code reading its globals would.
class InterpreterDraws {
public:
    explicit InterpreterDraws(PyObject* module) : module_(module) {}
    static constexpr bool ready() noexcept { return true; }
    bool hit();
    // After a draw: the randint just called may have replaced round, which
    // native arithmetic cannot follow.
    bool changed() const;

private:
    PyObject* module_;
    pyglue::Ref covered_;  // the covered numbers as a list, for results that are not plain ints
};

// `round`, read as the module's own code reads it, is the interpreter's own
// builtin (native arithmetic reproduces it).
bool round_is_standard(PyObject* module);

}  // namespace varnel::offline
