// The per-call scope of one live session: what the session's nested
// operations share (casino, table, mode, the wheel sets and the bet-kind
// index), with those operations as methods.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"
#include "strategy/wheel.hpp"

namespace varnel {

class Session {
public:
    Session(PyObject* module, PyObject* casino, PyObject* table);

    PyObject* module() const { return module_.get(); }
    PyObject* casino() const { return casino_.get(); }
    PyObject* table() const { return table_.get(); }

    // Set once the settings are taken in.
    void set_mode(PyObject* mode_text) { mode_ = mode_from_text(mode_text); }
    Side choose_side(const std::vector<ResultNumber>& recent) const { return varnel::choose_side(mode_, recent); }

    void place_red() const;
    void place_black() const;
    void place_even() const;
    void place_odd() const;
    void place_low() const;
    void place_high() const;
    void click_side(Side side) const;

    // Whether a stake on one area stays within the table's maximum for `kind`
    // (a str or None); the maxima are asked afresh at each call.
    bool table_limit_ok(PyObject* kind, PyObject* stake_per_area) const;

private:
    pyglue::Ref module_;
    pyglue::Ref casino_;
    pyglue::Ref table_;
    Mode mode_ = Mode::unknown;
};

}  // namespace varnel
