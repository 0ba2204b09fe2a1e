// Four rooms solved at once in the lanes of a vector against the same rooms
// one at a time: the two must agree to the bit, stops at the floor, at the
// table's maximum and on inexact floats included.
#include <gtest/gtest.h>

#include "analysis/excursions.hpp"
#include "tests/cpp/law_checks.hpp"

namespace varnel::analysis {
namespace {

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
        expect_same_to_the_bit(a, b);
    }
}

}  // namespace
}  // namespace varnel::analysis
