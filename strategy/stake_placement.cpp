/*
 * Turns a stake on one side into a series of host clicks. place_stake rounds the stake and asks
 * the host how to place it; the answer "Old way" leads to click counts per chip, and another
 * answer leads to chips followed by presses of the double control. Either way a chip is selected
 * before the side is clicked, and pauses separate the actions.
 */
#include "strategy/stake_placement.hpp"

#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"
#include "strategy/clock.hpp"
#include "strategy/host/drovane.hpp"

namespace varnel {

using pyglue::Ref;

namespace {

constexpr double kAfterSideClick = 0.05;
// Stake_us's double control needs longer to register than other tables'.
constexpr double kBeforeDoubleStakeUs = 0.5;
constexpr double kBeforeDouble = 0.2;

// Holds the state by reference and the stake as a plain pointer, so it must not outlive
// place_stake's locals.
struct Placement {
    const LiveState& state;
    Side side;
    PyObject* stake;  // rounded to 2 decimals

    PyObject* module() const { return state.module(); }

    Ref ask_placement() const {
        Ref one = pyglue::new_int(1);
        return host::drovane(module(), "optimize_bet_placement", state.casino(), state.table(),
                             state.args.currency.get(), one.get(), stake, state.args.version.get());
    }

    void select_chip(PyObject* chip) const {
        host::drovane(module(), "click_at_base_unit", state.casino(), state.table(), state.args.currency.get(),
                      chip, state.balance(), state.args.initial_balance.get(), state.args.version.get());
    }

    void click_side_once() const {
        state.session.click_side(side);
        clock::sleep_float(module(), kAfterSideClick);
    }

    void press_double() const {
        Ref stake_us = pyglue::new_str("Stake_us");
        clock::sleep_float(module(), pyglue::eq(state.casino(), stake_us.get()) ? kBeforeDoubleStakeUs : kBeforeDouble);
        host::drovane(module(), "click_at_double", state.casino(), state.table(), state.args.initial_balance.get(),
                      state.args.version.get());
    }

    // The host names a click count per chip value.
    void by_chip_counts() const {
        Ref unit_counts = host::drovane(module(), "find_best_combination", state.casino(), state.table(),
                                        state.args.currency.get(), stake, state.args.version.get());
        Ref items = pyglue::call_method(unit_counts.get(), "items");
        Ref iterator = pyglue::check(PyObject_GetIter(items.get()));
        // PyIter_Next returns null both at the end and on an error, so the check after the loop
        // tells them apart.
        while (PyObject* raw = PyIter_Next(iterator.get())) {
            Ref item = Ref::steal(raw);
            auto [bu, cnt] = pyglue::unpack<2>(item.get());
            select_chip(bu.get());
            // For {5: 2, 1: 3}, chip 5 is selected and the side clicked twice, then chip 1 is
            // selected and the side clicked three times.
            const Py_ssize_t clicks = pyglue::range_count(cnt.get());
            for (Py_ssize_t i = 0; i < clicks; ++i) click_side_once();
        }
        if (PyErr_Occurred()) throw pyglue::PyErrOccurred{};
    }

    // The host names, per position, a chip to place once and then a number
    // of presses of the double control.
    void by_chips_and_doubles() const {
        // Asks afresh; the answer place_stake received served to choose the method.
        Ref answer = ask_placement();
        auto [bets, doubles] = pyglue::unpack<2>(answer.get());
        const Py_ssize_t n = PyObject_Size(bets.get());
        if (n < 0) throw pyglue::PyErrOccurred{};
        Ref zero = pyglue::new_int(0);
        // With bets [5, 0] and doubles [1, 2], chip 5 is placed once and doubled once, then
        // position 1 places nothing and presses double twice.
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref position = pyglue::check(PyLong_FromSsize_t(i));
            Ref chip = pyglue::check(PyObject_GetItem(bets.get(), position.get()));
            if (pyglue::ne(chip.get(), zero.get())) {
                select_chip(chip.get());
                click_side_once();
            }
            // The presses of a position run even when it places no chip.
            Ref presses = pyglue::check(PyObject_GetItem(doubles.get(), position.get()));
            // doubles needs an entry for each position in bets; a missing one raises after the
            // earlier clicks have been made.
            if (pyglue::ne(presses.get(), zero.get())) {
                const Py_ssize_t count = pyglue::range_count(presses.get());
                for (Py_ssize_t k = 0; k < count; ++k) press_double();
            }
        }
    }
};

}  // namespace

void place_stake(const LiveState& state, Side side, PyObject* stake_ec) {
    // rounded owns the value that placement.stake points to, so it has to stay alive until the
    // clicks are done.
    Ref rounded = pyglue::round2(stake_ec);
    const Placement placement{state, side, rounded.get()};
    Ref first = placement.ask_placement();
    Ref old_way = pyglue::new_str("Old way");
    if (pyglue::eq(first.get(), old_way.get()))
        placement.by_chip_counts();
    else
        placement.by_chips_and_doubles();
}

}  // namespace varnel
