// The staking rule of a session, written once for every table and every kind
// of money: a loss moves one entry forward (the end of the list starts a new
// cycle at a larger multiplier), a win one entry back, a new balance peak
// resets both.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "strategy/live/interfaces.hpp"

namespace varnel {

template <SessionMoney Money>
class StakeProgression {
public:
    using Value = typename Money::Value;
    // The base unit and the entries: the same type as the balance, except for
    // money kept in whole cents, whose stake is sized in the session's floats.
    using Unit = typename Money::Unit;

    // Where a session stands between two stakes.
    struct State {
        Value balance;
        Value last_peak;
        std::size_t step_idx = 0;
        long long cycle_mult = 1;
    };

    // `progression` holds at least one entry; `balance` is already rounded.
    StakeProgression(Money money, Unit base_unit, std::vector<Unit> progression, Value balance)
        : money_(std::move(money)),
          base_unit_(std::move(base_unit)),
          progression_(std::move(progression)),
          state_{balance, balance, 0, 1} {}

    Value next_stake() const {
        return money_.round2(base_unit_ * progression_[state_.step_idx] * state_.cycle_mult);
    }

    void debit_stake(const Value& stake) { state_.balance = money_.round2(state_.balance - stake); }

    void settle_win(const Value& stake) {
        state_.balance = money_.round2(state_.balance + money_.round2(2 * stake));
        if (state_.step_idx > 0) --state_.step_idx;
        if (state_.balance >= state_.last_peak) {
            state_.last_peak = state_.balance;
            state_.cycle_mult = 1;
            state_.step_idx = 0;
        }
    }

    void settle_loss() {
        if (state_.step_idx + 1 < progression_.size()) {
            ++state_.step_idx;
        } else {
            ++state_.cycle_mult;
            state_.step_idx = 0;
        }
    }

    const Value& balance() const { return state_.balance; }
    const Value& last_peak() const { return state_.last_peak; }
    std::size_t step_idx() const { return state_.step_idx; }
    long long cycle_mult() const { return state_.cycle_mult; }

    const State& state() const { return state_; }
    void restore(State state) { state_ = std::move(state); }

private:
    Money money_;
    Unit base_unit_;
    std::vector<Unit> progression_;
    State state_;
};

}  // namespace varnel
