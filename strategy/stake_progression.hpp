// The staking rule of a live session, in the interpreter's own numbers:
// a loss moves one entry forward (the end of the list starts a new cycle at a
// larger multiplier), a win one entry back, a new balance peak resets both.
#pragma once
#include <Python.h>

#include <cstddef>
#include <vector>

#include "pyglue/ref.hpp"

namespace varnel {

class StakeProgression {
public:
    // `progression` holds at least one entry; `balance` is already rounded.
    StakeProgression(PyObject* base_unit, std::vector<pyglue::Ref> progression, PyObject* balance);

    struct Stake {
        pyglue::Ref unit_mult;
        pyglue::Ref stake_ec;
    };
    Stake next_stake() const;
    void debit_stake(PyObject* stake_ec);
    void settle_win(PyObject* stake_ec);
    void settle_loss();

    PyObject* balance() const { return balance_.get(); }
    PyObject* last_peak() const { return last_peak_.get(); }
    std::size_t step_idx() const { return step_idx_; }
    long long cycle_mult() const { return cycle_mult_; }

private:
    pyglue::Ref base_unit_;
    std::vector<pyglue::Ref> progression_;
    pyglue::Ref balance_;
    pyglue::Ref last_peak_;
    std::size_t step_idx_ = 0;
    long long cycle_mult_ = 1;
};

}  // namespace varnel
