// A run whose int balance outgrows the native range continues through the
// interpreter from exactly where it was: same outcomes, same generator state
// as runs played through the interpreter from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strategy/offline/simulation.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel::offline {
namespace {

struct Series {
    std::vector<Outcome> outcomes;
    std::string state;
};

Series play_series(const char* amounts, const NativeLimits& limits, int runs) {
    auto module = testing::eval("(lambda m: (setattr(m, 'random', __import__('random')), m)[1])"
                                "(__import__('types').ModuleType('offline_host'))");
    auto money = testing::eval(amounts);
    testing::eval("__import__('random').seed(2024)");
    Series series;
    {
        Simulation simulation(module.get(), {PyTuple_GET_ITEM(money.get(), 0), PyTuple_GET_ITEM(money.get(), 1),
                                             PyTuple_GET_ITEM(money.get(), 2), PyTuple_GET_ITEM(money.get(), 3)},
                              limits);
        for (int i = 0; i < runs; ++i) series.outcomes.push_back(simulation.play());
        simulation.finish();
    }
    series.state = testing::repr(testing::eval("__import__('random').getstate()").get());
    return series;
}

TEST(OfflineHandover, ContinuesThroughTheInterpreterExactly) {
    NativeLimits interpreter_only;
    interpreter_only.int_unit = interpreter_only.int_amount = -1;
    interpreter_only.mixed_unit = interpreter_only.mixed_amount = -1;
    NativeLimits low;  // balances above 120 hand over
    low.int_balance = 120;
    low.mixed_balance = 120;
    // All ints (int64 plan); ints with a float goal or loss (int balance in the double plan).
    // A negative base unit climbs on misses, so it hands over in the middle of the ladder.
    for (const char* amounts : {"(1, 100, 100, 100)", "(1, 100, 60.5, 100)", "(2, 100, 40, 99.99)", "(-1, 100, 100, 100)",
                                "(-1, 100, 100.5, 100)"}) {
        const Series expected = play_series(amounts, interpreter_only, 3000);
        const Series handed = play_series(amounts, low, 3000);
        EXPECT_EQ(handed.outcomes, expected.outcomes) << amounts;
        EXPECT_EQ(handed.state, expected.state) << amounts;
        // And the same with the ordinary limits, where no hand-over happens.
        EXPECT_EQ(play_series(amounts, NativeLimits{}, 3000).outcomes, expected.outcomes) << amounts;
    }
}

}  // namespace
}  // namespace varnel::offline
