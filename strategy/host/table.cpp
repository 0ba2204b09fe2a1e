#include "strategy/host/table.hpp"

#include "pyglue/iteration.hpp"
#include "pyglue/numbers.hpp"
#include "strategy/host/drovane.hpp"

namespace varnel::host {

using pyglue::Ref;

namespace {

// Position of the even-chance maximum in the host's list of table maxima
// (straight up, split, street, corner, double street, dozen or column, even chance).
constexpr long EVEN_CHANCE_INDEX = 6;

// The host operation that clicks each side's area.
const char* click_operation(Side side) {
    switch (side) {
        case Side::red: return "click_on_red";
        case Side::black: return "click_on_black";
        case Side::even: return "click_on_even";
        case Side::odd: return "click_on_odd";
        case Side::high: return "click_on_second_half";
        case Side::low: return "click_on_first_half";
    }
    return "click_on_red";
}

constexpr double AFTER_SIDE_CLICK = 0.05;
// Stake_us's double control needs longer to register than other tables'.
constexpr double BEFORE_DOUBLE_STAKE_US = 0.5;
constexpr double BEFORE_DOUBLE = 0.2;

// One placement of a rounded stake: what the chip operations share.
struct Placement {
    PyObject* module;
    const Table& table;
    Side side;
    const Ref& stake;
    const Ref& balance;
    const Ref& initial_balance;
    PyObject* currency;
    PyObject* version;
    const Clock& clock;

    // Asked once to choose the way, and again by the double-control way
    // for its answer: the host expects both calls.
    Ref ask_placement() const {
        Ref one = pyglue::new_int(1);
        return drovane(module, "optimize_bet_placement", table.casino(), table.table(), currency, one.get(),
                       stake.get(), version);
    }

    void select_chip(PyObject* chip) const {
        drovane(module, "click_at_base_unit", table.casino(), table.table(), currency, chip, balance.get(),
                initial_balance.get(), version);
    }

    void click_side_once() const {
        table.click_side(side);
        clock.sleep(AFTER_SIDE_CLICK);
    }

    void press_double() const {
        Ref stake_us = pyglue::new_str("Stake_us");
        clock.sleep(pyglue::eq(table.casino(), stake_us.get()) ? BEFORE_DOUBLE_STAKE_US : BEFORE_DOUBLE);
        drovane(module, "click_at_double", table.casino(), table.table(), initial_balance.get(), version);
    }

    // The host names a click count per chip value.
    void by_chip_counts() const {
        Ref unit_counts = drovane(module, "find_best_combination", table.casino(), table.table(), currency,
                                  stake.get(), version);
        Ref items = pyglue::call_method(unit_counts.get(), "items");
        pyglue::for_each(items.get(), [&](PyObject* item) {
            auto [bu, cnt] = pyglue::unpack<2>(item);
            select_chip(bu.get());
            const Py_ssize_t clicks = pyglue::range_count(cnt.get());
            for (Py_ssize_t i = 0; i < clicks; ++i) click_side_once();
        });
    }

    // The host names, per position, a chip to place once and then a number
    // of presses of the double control.
    void by_chips_and_doubles() const {
        Ref answer = ask_placement();
        auto [bets, doubles] = pyglue::unpack<2>(answer.get());
        const Py_ssize_t n = PyObject_Size(bets.get());
        if (n < 0) throw pyglue::PyErrOccurred{};
        Ref zero = pyglue::new_int(0);
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref position = pyglue::check(PyLong_FromSsize_t(i));
            Ref chip = pyglue::check(PyObject_GetItem(bets.get(), position.get()));
            if (pyglue::ne(chip.get(), zero.get())) {
                select_chip(chip.get());
                click_side_once();
            }
            // The presses of a position run even when it places no chip.
            Ref presses = pyglue::check(PyObject_GetItem(doubles.get(), position.get()));
            if (pyglue::ne(presses.get(), zero.get())) {
                const Py_ssize_t count = pyglue::range_count(presses.get());
                for (Py_ssize_t k = 0; k < count; ++k) press_double();
            }
        }
    }
};

}  // namespace

Table::Table(PyObject* module, PyObject* casino, PyObject* table, PyObject* currency, PyObject* version)
    : module_(module),
      casino_(Ref::borrow(casino)),
      table_(Ref::borrow(table)),
      currency_(Ref::borrow(currency)),
      version_(Ref::borrow(version)) {}

bool Table::ask(const char* question) const {
    Ref answer = drovane(module_, question, casino(), table());
    return pyglue::truthy(answer);
}

void Table::mute() const { drovane(module_, "mute", casino(), table()); }
void Table::speak_message() const { drovane(module_, "speak_message"); }

Table::Result Table::result(long position) const {
    Ref where = pyglue::new_int(position);
    Ref reported = drovane(module_, "result_check", casino(), table(), where.get());
    return normalized(reported.get(), sets_);
}

bool Table::within_table_max(const Ref& stake) const {
    Ref as_float = pyglue::check(PyNumber_Float(stake.get()));
    Ref rounded = pyglue::round2(module_, as_float.get());
    Ref max_bets = drovane(module_, "max_bets", casino(), table());
    Ref index = pyglue::new_int(EVEN_CHANCE_INDEX);
    Ref limit = pyglue::check(PyObject_GetItem(max_bets.get(), index.get()));
    return rounded <= limit;
}

void Table::click_side(Side side) const { drovane(module_, click_operation(side), casino(), table()); }

void Table::place_stake(Side side, const Ref& stake, const Ref& balance, const Ref& initial_balance,
                        const Clock& clock) const {
    const Placement placement{module_, *this, side, stake, balance, initial_balance,
                              currency_.get(), version_.get(), clock};
    Ref first = placement.ask_placement();
    Ref old_way = pyglue::new_str("Old way");
    if (pyglue::eq(first.get(), old_way.get()))
        placement.by_chip_counts();
    else
        placement.by_chips_and_doubles();
}

}  // namespace varnel::host
