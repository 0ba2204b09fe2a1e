// What the exact engine's tests share: a setting from its numbers, and two
// laws held to be the same to the bit.
#pragma once
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "analysis/session_law.hpp"
#include "analysis/setting.hpp"

namespace varnel::analysis {

inline Setting setting(std::vector<double> progression, double base_unit, double balance, double goal,
                       double loss_limit, double table_max) {
    return Setting{Mode::red, std::move(progression), base_unit, balance, goal, loss_limit, table_max};
}

inline void expect_same_to_the_bit(const SessionLaw& a, const SessionLaw& b) {
    EXPECT_EQ(a.p_stop, b.p_stop);
    EXPECT_EQ(a.expected_net, b.expected_net);
    EXPECT_EQ(a.expected_spins, b.expected_spins);
    EXPECT_EQ(a.expected_staked, b.expected_staked);
    EXPECT_EQ(a.net_law, b.net_law);
    EXPECT_EQ(a.states, b.states);
    EXPECT_EQ(a.unfollowed, b.unfollowed);
}

}  // namespace varnel::analysis
