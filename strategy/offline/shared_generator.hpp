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
// A handler that draws from or reseeds this generator itself is not seen:
// the run goes on from the state held here (seeing it would take a state
// round trip through the interpreter at every batch).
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
    void give_back();

    // Native draws for one run, read through a cursor the compiler can keep
    // in registers; it hands its position back to the batch when it goes.
    class Cursor {
    public:
        explicit Cursor(SharedGenerator& g) noexcept
            : g_(g), entries_(g.batch_.entries()), next_(g.batch_.next()), count_(g.batch_.count()) {}
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        ~Cursor() { g_.batch_.set_next(next_); }

        // Before each draw: false when the draws may no longer be native
        // (randint or round replaced by a signal handler); the state is then
        // still held, at exactly the draws taken. A handler's error is thrown.
        bool ready() {
            if (next_ < count_) return true;
            g_.batch_.set_next(next_);
            if (!g_.next_batch()) return false;
            next_ = 0;
            count_ = g_.batch_.count();
            return true;
        }
        // One spin (after ready()): 1 when it lands on a covered number, else 0.
        int hit() noexcept { return entry_hit(entries_[next_++]) ? 1 : 0; }
        // Native draws run no Python code: round cannot change under them.
        static constexpr bool changed() noexcept { return false; }

    private:
        SharedGenerator& g_;
        const std::uint32_t* entries_;
        int next_;
        int count_;
    };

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
    int hit();  // 1 when the spin lands on a covered number, else 0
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
