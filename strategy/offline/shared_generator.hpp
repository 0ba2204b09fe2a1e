// The interpreter's shared generator, drawn from natively only while that is
// provably the same as calling `random.randint(0, 36)` through the module.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"
#include "strategy/offline/table.hpp"
#include "strategy/offline/twister.hpp"

namespace varnel::offline {

// Holds a copy of the generator's state while native draws stand in for the
// interpreter's. The state goes back with give_back(); on an error path the
// destructor puts it back, so the generator always reflects exactly the draws
// consumed.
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

    // One spin drawn natively: true when it lands on a covered number.
    bool hit() noexcept { return ((kCoveredMask >> twister_.spin()) & 1) != 0; }

private:
    void store();

    PyObject* module_;
    pyglue::Ref owner_;  // the random.Random instance whose state is held
    Twister twister_;
};

// One spin drawn through the interpreter: the module's `random` and its
// `randint` looked up at each spin, as module code reading its globals would.
class InterpreterDraws {
public:
    explicit InterpreterDraws(PyObject* module) : module_(module) {}
    bool hit();

private:
    PyObject* module_;
    pyglue::Ref covered_;  // the covered numbers as a list, for results that are not plain ints
};

// The builtin round is the interpreter's own (native arithmetic reproduces it).
bool builtin_round_is_standard();

}  // namespace varnel::offline
