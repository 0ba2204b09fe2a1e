// The staking and stop rules of a session, written once for every table and
// every kind of money: a loss moves one entry forward (the end of the list
// starts a new cycle at a larger multiplier), a win one entry back, a new
// balance peak resets both. The limits compare rounded values.
#pragma once
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace varnel {

// Why a session stopped.
enum class Stop {
    goal,        // the balance reached the goal
    loss_limit,  // the next stake would take the balance below the loss floor
    table_max,   // the next stake is above the table's even-chance maximum
    floor,       // a result left the balance below the loss floor
};

template <class Money>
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

// The session's limits, on the rounded initial balance, goal and loss limit.
template <class Value>
struct Limits {
    Value initial_balance;
    Value goal;
    Value max_loss;

    bool goal_reached(const Value& balance) const { return balance >= initial_balance + goal; }
    // A loss counts only strictly below the floor.
    bool below_floor(const Value& balance) const { return balance < initial_balance - max_loss; }
    bool stake_crosses_floor(const Value& balance, const Value& stake) const {
        return balance - stake < initial_balance - max_loss;
    }

    // Before a stake, in the order a session checks them; `within_table_max`
    // asks the table about the stake.
    template <class WithinTableMax>
    std::optional<Stop> stop_before_stake(const Value& balance, const Value& stake,
                                          WithinTableMax&& within_table_max) const {
        if (stake_crosses_floor(balance, stake)) return Stop::loss_limit;
        if (goal_reached(balance)) return Stop::goal;
        if (!within_table_max(stake)) return Stop::table_max;
        return std::nullopt;
    }

    // After a result has been read.
    std::optional<Stop> stop_after_result(const Value& balance) const {
        if (below_floor(balance)) return Stop::floor;
        if (goal_reached(balance)) return Stop::goal;
        return std::nullopt;
    }

    // The host's label of a session that ended at `balance`.
    const char* outcome_label(const Value& balance) const {
        if (goal_reached(balance)) return "Won";
        if (below_floor(balance)) return "Lost";
        if (balance == initial_balance) return "Tied";
        return "Table Limit";
    }
};

}  // namespace varnel
