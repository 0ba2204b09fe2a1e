// The staking rule, step by step, in the interpreter's own numbers.
#include <gtest/gtest.h>

#include "strategy/live/money.hpp"
#include "strategy/live/stake_progression.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel {
namespace {

using testing::eval;
using testing::repr;

using Progression = StakeProgression<PyMoney>;

// round is read as a global of the module the session runs in: here __main__.
PyMoney money() { return PyMoney{PyImport_AddModule("__main__")}; }

// Each expression's spelling picks the Python type: "5" is an int, "3.0" a float. The order
// matters, as step_idx counts along this list.
std::vector<pyglue::Ref> entries(std::initializer_list<const char*> exprs) {
    std::vector<pyglue::Ref> out;
    for (const char* e : exprs) out.push_back(eval(e));
    return out;
}

// A stake is base times entry times cycle. Three losses run through the entries, so the step wraps
// to 0 and the cycle becomes 2; after one more loss the stake is 1.0 * 2.0 * 2 = 4.0.
TEST(StakeProgression, WorkedExample) {
    auto base = eval("1.0");
    auto balance = eval("100.0");
    Progression p(money(), base, entries({"1.0", "2.0", "3.0"}), balance);
    struct Pass {
        const char* stake;
        bool win;
        const char* balance;
        std::size_t step;
        long long cycle;
        const char* peak;
    };
    // Each row's stake is asked before the spin; the balance, step, cycle and peak are those after
    // it is settled. The last win only equals the peak, 100.0, and that is enough to bring the
    // cycle back to 1.
    const Pass passes[] = {
        {"1.0", false, "99.0", 1, 1, "100.0"}, {"2.0", false, "97.0", 2, 1, "100.0"},
        {"3.0", false, "94.0", 0, 2, "100.0"}, {"2.0", false, "92.0", 1, 2, "100.0"},
        {"4.0", true, "96.0", 0, 2, "100.0"},  {"2.0", true, "98.0", 0, 2, "100.0"},
        {"2.0", true, "100.0", 0, 1, "100.0"},
    };
    int n = 0;
    for (const Pass& pass : passes) {
        ++n;
        auto stake = p.next_stake();
        EXPECT_EQ(repr(stake.get()), pass.stake) << "pass " << n;
        p.debit_stake(stake);
        // The stake has already left the balance, so a win pays it back twice: in the fifth pass
        // 92 - 4 + 8 = 96. A loss moves only the step and the cycle.
        if (pass.win)
            p.settle_win(stake);
        else
            p.settle_loss();
        // Comparing the repr checks the type along with the value: an int 99 would not pass for
        // "99.0".
        EXPECT_EQ(repr(p.balance().get()), pass.balance) << "pass " << n;
        EXPECT_EQ(p.step_idx(), pass.step) << "pass " << n;
        EXPECT_EQ(p.cycle_mult(), pass.cycle) << "pass " << n;
        EXPECT_EQ(repr(p.last_peak().get()), pass.peak) << "pass " << n;
    }
    EXPECT_EQ(repr(p.next_stake().get()), "1.0");
}

// The only entry is also the last, so the step wraps at once and each loss adds one to the cycle:
// 2 * 5 * 1 = 10, then 20, 30 and 40, 100 in all.
TEST(StakeProgression, SingleEntryRaisesTheCycleOnEveryLoss) {
    auto base = eval("2");
    auto balance = eval("1000");
    Progression p(money(), base, entries({"5"}), balance);
    for (const char* expected : {"10", "20", "30", "40"}) {
        auto stake = p.next_stake();
        EXPECT_EQ(repr(stake.get()), expected);
        EXPECT_EQ(repr(p.next_stake().get()), expected);  // asking again changes nothing
        p.debit_stake(stake);
        p.settle_loss();
        EXPECT_EQ(p.step_idx(), 0U);
    }
    EXPECT_EQ(repr(p.balance().get()), "900");  // ints stay exact ints
}

TEST(StakeProgression, WinBelowThePeakKeepsTheCycle) {
    auto base = eval("1");
    auto balance = eval("100");
    Progression p(money(), base, entries({"1", "2"}), balance);
    auto s1 = p.next_stake();
    p.debit_stake(s1);
    p.settle_loss();  // step 1, balance 99
    auto s2 = p.next_stake();
    p.debit_stake(s2);
    p.settle_loss();  // cycle 2, step 0, balance 97
    auto s3 = p.next_stake();
    EXPECT_EQ(repr(s3.get()), "2");
    p.debit_stake(s3);
    // The debit left 95, and twice the stake of 2 makes 99.
    p.settle_win(s3);  // 99 < 100: no reset, step stays at 0
    EXPECT_EQ(repr(p.balance().get()), "99");
    EXPECT_EQ(p.step_idx(), 0U);
    EXPECT_EQ(p.cycle_mult(), 2);
}

TEST(StakeProgression, FloatStakesRoundToCents) {
    auto base = eval("0.1");
    auto balance = eval("10.005");  // already rounded by the session: kept as given
    Progression p(money(), base, entries({"3.0"}), balance);
    auto stake = p.next_stake();
    EXPECT_EQ(repr(stake.get()), "0.3");  // not 0.30000000000000004
    p.debit_stake(stake);
    EXPECT_EQ(repr(p.balance().get()), "9.71");  // as round(10.005 - 0.3, 2) gives
}

// A str times a float is a TypeError in Python. An int entry would not do here, since 'x' * 1 is a
// valid repetition.
TEST(StakeProgression, ArithmeticErrorsPropagate) {
    auto base = eval("'x'");
    auto balance = eval("100");
    Progression p(money(), base, entries({"1.5"}), balance);
    EXPECT_THROW(p.next_stake(), pyglue::PyErrOccurred);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
    // The C++ exception leaves the interpreter's error indicator set, which the check above reads.
    // It must be cleared before later tests call into Python.
    PyErr_Clear();
}

}  // namespace
}  // namespace varnel
