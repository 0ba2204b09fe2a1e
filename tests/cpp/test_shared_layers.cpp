// The first multipliers of a progression whose stakes fall, solved once below
// the widest peak and taken by every other, against every peak solving its
// own: the two must agree to the bit, where the floor is near the mass they
// leave and where the table's maximum stops a step.
#include <gtest/gtest.h>

#include "analysis/excursions.hpp"
#include "tests/cpp/law_checks.hpp"

namespace varnel::analysis {
namespace {

TEST(SharedLayers, AgreeToTheBitWithEveryPeakSolvingItsOwn) {
    struct Case {
        Setting setting;
        std::size_t at_least;  // multipliers shared
    };
    const std::vector<Case> cases = {
        // 2000 units of room at the first peak: multiplier 1's mass ends 545 below it, 2's
        // 1100, 3's 1664 (each a stake's width clear of the floor's stops, and then some).
        {setting({1, 3, 2, 6}, 0.5, 1000, 50, 1000, 1000), 3},
        // The narrowest room only just holds the first multiplier's mass and moves.
        {setting({1, 3, 2, 6}, 1, 600, 60, 600, 1000), 1},
        {setting({2, 1, 3, 1}, 0.5, 700, 50, 700, 12), 1},  // the table's maximum stops from multiplier 5
        {setting({1, 3, 2, 6}, 1, 800, 80, 800, 5), 1},     // and stops the first multiplier's last step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.balance);
        const std::optional<ExcursionSolver> planned = ExcursionSolver::plan(c.setting);
        ASSERT_TRUE(planned);
        ExcursionSolver shared = *planned, own = *planned;
        BackgroundWork work(nullptr);
        shared.try_peaks(static_cast<std::size_t>(-1), work);
        EXPECT_GE(shared.shared_layers(), c.at_least);
        EXPECT_EQ(own.shared_layers(), 0U);
        const SessionLaw a = shared.solve(work), b = own.solve(work);
        expect_same_to_the_bit(a, b);
    }
}

}  // namespace
}  // namespace varnel::analysis
