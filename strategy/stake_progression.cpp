/*
 * Works out stakes in Python numbers and tracks the balance and the place in the progression. Each
 * stake is debited before its spin is settled, so a loss moves only the place, never the balance.
 */
#include "strategy/stake_progression.hpp"

#include "pyglue/numbers.hpp"

namespace varnel {

using pyglue::Ref;

StakeProgression::StakeProgression(PyObject* base_unit, std::vector<Ref> progression, PyObject* balance)
    : base_unit_(Ref::borrow(base_unit)),
      progression_(std::move(progression)),
      balance_(Ref::borrow(balance)),
      last_peak_(Ref::borrow(balance)) {}

StakeProgression::Stake StakeProgression::next_stake() const {
    Ref unit_mult = progression_[step_idx_].copy();
    Ref per_unit = pyglue::mul(base_unit_.get(), unit_mult.get());
    Ref cycle = pyglue::new_int(cycle_mult_);
    Ref product = pyglue::mul(per_unit.get(), cycle.get());
    return {std::move(unit_mult), pyglue::round2(product.get())};
}

void StakeProgression::debit_stake(PyObject* stake_ec) {
    Ref after = pyglue::sub(balance_.get(), stake_ec);
    balance_ = pyglue::round2(after.get());
}

void StakeProgression::settle_win(PyObject* stake_ec) {
    // Twice the stake, because debit_stake has already taken it: 100 less 5 is 95, and a win makes
    // it 105.
    Ref two = pyglue::new_int(2);
    Ref doubled = pyglue::mul(two.get(), stake_ec);
    Ref payout = pyglue::round2(doubled.get());
    Ref after = pyglue::add(balance_.get(), payout.get());
    balance_ = pyglue::round2(after.get());
    if (step_idx_ > 0) --step_idx_;
    // Equalling the old peak is enough to reset, and this overrides the step back above.
    if (pyglue::ge(balance_.get(), last_peak_.get())) {
        last_peak_ = balance_.copy();
        cycle_mult_ = 1;
        step_idx_ = 0;
    }
}

void StakeProgression::settle_loss() {
    if (step_idx_ + 1 < progression_.size()) {
        ++step_idx_;
    } else {
        // With base 1 and entries 1, 2, straight losses stake 1, 2, then 2, 4.
        ++cycle_mult_;
        step_idx_ = 0;
    }
}

}  // namespace varnel
