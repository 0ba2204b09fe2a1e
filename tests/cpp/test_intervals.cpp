// The intervals of sampled figures at the smallest samples, where a formula
// that divides by the count or by its spread would give nothing or zero.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/intervals.hpp"

namespace varnel::analysis {
namespace {

TEST(Wilson, NoSessionTellsNothing) {
    const Interval none = wilson(0, 0);
    EXPECT_EQ(none.low, 0.0);
    EXPECT_EQ(none.high, 1.0);
    EXPECT_EQ(share_cover(0, 0), 0.5);
}

TEST(Wilson, OneSessionLeavesMostOfTheRangeOpen) {
    for (const double k : {0.0, 1.0}) {
        const Interval one = wilson(k, 1);
        EXPECT_LE(one.low, k);
        EXPECT_GE(one.high, k);
        // 1.96 squared over (1 + 1.96 squared): about 0.79 on the side not seen.
        EXPECT_NEAR(one.high - one.low, Z95 * Z95 / (1 + Z95 * Z95), 1e-12);
        EXPECT_GT(share_cover(k, 1), 0.75);
    }
}

TEST(Wilson, AStopNeverSeenStillHasRoom) {
    const Interval unseen = wilson(0, 10000);
    EXPECT_EQ(unseen.low, 0.0);
    EXPECT_GT(unseen.high, 3.0 / 10000);
    EXPECT_GT(share_cover(10000, 10000), 0.0);
}

TEST(MeanHalfwidth, NeverZero) {
    // One value tells nothing of the spread.
    EXPECT_TRUE(std::isinf(mean_halfwidth(5, 25, 1, 0.01)));
    // Equal values: the granularity, not zero.
    EXPECT_EQ(mean_halfwidth(10, 50, 2, 0.01), 0.01);
    // Two values: Student's quantile, not the normal one.
    EXPECT_NEAR(mean_halfwidth(0 + 2, 0 + 4, 2, 0.01), 12.706 * std::sqrt(2.0 / 2), 1e-9);
}

}  // namespace
}  // namespace varnel::analysis
