// The live table as the host's automation module drives it: questions about
// the betting window, results, the table maximum, side clicks and chip
// placement, each a call of `Drovane` looked up at that very moment.
#pragma once
#include <Python.h>

#include "pyglue/ref.hpp"
#include "strategy/host/clock.hpp"
#include "strategy/host/result.hpp"
#include "strategy/wheel.hpp"

namespace varnel::host {

class Table {
public:
    using Result = host::Result;

    // Owned, so nothing the host does to its own argument containers during
    // the session can pull them away.
    Table(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency, PyObject* version);

    PyObject* casino() const { return casino_.get(); }
    PyObject* table() const { return table_.get(); }

    bool is_light() const { return ask("is_light"); }
    bool can_bet() const { return ask("can_I_bet"); }
    bool bet_time_closed() const { return ask("bet_time_closed"); }
    void mute() const;
    void speak_message() const;

    Result result(long position) const;

    // round(float(stake), 2) against the even-chance maximum the host names now.
    bool within_table_max(const pyglue::Ref& stake) const;

    void click_side(Side side) const;

    // The stake (rounded) as chips, in the order the host's placement answer prescribes.
    void place_stake(Side side, const pyglue::Ref& stake, const pyglue::Ref& balance,
                     const pyglue::Ref& initial_balance, const Clock& clock) const;

private:
    bool ask(const char* question) const;

    PyObject* module_;
    pyglue::Ref casino_;
    pyglue::Ref table_;
    pyglue::Ref currency_;
    pyglue::Ref version_;
    NumberSets sets_;
};

}  // namespace varnel::host
