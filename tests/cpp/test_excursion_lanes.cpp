// Four rooms solved at once in the lanes of a vector against the same rooms
// one at a time: the two must agree to the bit, stops at the floor, at the
// table's maximum and on inexact floats included.
#include <gtest/gtest.h>

#include "analysis/excursions.hpp"

namespace varnel::analysis {
namespace {

Setting setting(std::vector<double> progression, double base_unit, double balance, double goal, double loss_limit,
                double table_max) {
    return Setting{Mode::red, std::move(progression), base_unit, balance, goal, loss_limit, table_max};
}

TEST(ExcursionLanes, AgreeToTheBitWithOneRoomAtATime) {
    if (!ExcursionSolver::lanes_serve()) GTEST_SKIP() << "the processor has no AVX2";
    const std::vector<Setting> settings = {
        setting({1, 2, 3, 4, 5, 6}, 1, 100, 20, 50, 1000),
        setting({1, 2, 3, 4, 5, 6}, 1, 300, 60, 150, 1000),
        setting({1, 2, 3, 4, 5, 6}, 0.1, 20, 5, 10, 1000),  // 1.2 - 0.4 is not 0.8 in floats
        setting({1, 2, 4, 8, 16}, 1, 200, 37, 100, 20),     // the table's maximum binds
        setting({2, 3}, 0.5, 61, 7, 33, 1000),              // rooms that are not whole
        setting({1, 1, 2, 3, 5, 8}, 1, 150, 30, 75, 1000),  // equal neighbours: paths within a phi
        setting({1, 1, 2, 3, 5, 8}, 0.1, 20.3, 5.1, 10.7, 1000),  // and losses that end below the floor
        setting({1, 1, 2, 2}, 0.25, 30, 6, 15, 3),
        setting({2, 2, 2, 3}, 1, 90, 20, 45, 1000),  // three equal: a pivot after an equal pair takes the next
        // A single entry: each phi is one state, walked without the paths.
        setting({1}, 1, 100, 20, 50, 1000),
        setting({3}, 0.1, 20.3, 5.1, 10.7, 2),
        // A long progression whose stakes soon pass the room: its mass lies by deficit, not by phi.
        setting({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 40, 8, 20, 1000),
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.balance);
        std::optional<ExcursionSolver> lanes = ExcursionSolver::plan(s);
        ASSERT_TRUE(lanes);
        ASSERT_TRUE(lanes->lanes());
        ExcursionSolver alone = *lanes;
        alone.turn_off_lanes();
        BackgroundWork work(nullptr);
        const SessionLaw a = lanes->solve(work), b = alone.solve(work);
        EXPECT_EQ(a.p_stop, b.p_stop);
        EXPECT_EQ(a.expected_net, b.expected_net);
        EXPECT_EQ(a.expected_spins, b.expected_spins);
        EXPECT_EQ(a.expected_staked, b.expected_staked);
        EXPECT_EQ(a.net_law, b.net_law);
        EXPECT_EQ(a.states, b.states);
        EXPECT_EQ(a.unfollowed, b.unfollowed);
    }
}

}  // namespace
}  // namespace varnel::analysis
