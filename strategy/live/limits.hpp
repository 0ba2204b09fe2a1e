// The stop rules of a session, written once for every table and every kind
// of money: the loss floor, the goal and the table's maximum, checked before
// each stake and after each result on rounded values, and the host's label
// of the end.
#pragma once
#include <optional>

namespace varnel {

// Why a session stopped.
enum class Stop {
    goal,        // the balance reached the goal
    loss_limit,  // the next stake would take the balance below the loss floor
    table_max,   // the next stake is above the table's even-chance maximum
    floor,       // a result left the balance below the loss floor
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
