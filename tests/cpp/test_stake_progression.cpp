// The staking rule, step by step, in the interpreter's own numbers.
#include <gtest/gtest.h>

#include "strategy/stake_progression.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel {
namespace {

using testing::eval;
using testing::repr;

std::vector<pyglue::Ref> entries(std::initializer_list<const char*> exprs) {
    std::vector<pyglue::Ref> out;
    for (const char* e : exprs) out.push_back(eval(e));
    return out;
}

TEST(StakeProgression, WorkedExample) {
    auto base = eval("1.0");
    auto balance = eval("100.0");
    StakeProgression p(base.get(), entries({"1.0", "2.0", "3.0"}), balance.get());
    struct Pass {
        const char* stake;
        bool win;
        const char* balance;
        std::size_t step;
        long long cycle;
        const char* peak;
    };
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
        EXPECT_EQ(repr(stake.stake_ec.get()), pass.stake) << "pass " << n;
        p.debit_stake(stake.stake_ec.get());
        if (pass.win)
            p.settle_win(stake.stake_ec.get());
        else
            p.settle_loss();
        EXPECT_EQ(repr(p.balance()), pass.balance) << "pass " << n;
        EXPECT_EQ(p.step_idx(), pass.step) << "pass " << n;
        EXPECT_EQ(p.cycle_mult(), pass.cycle) << "pass " << n;
        EXPECT_EQ(repr(p.last_peak()), pass.peak) << "pass " << n;
    }
    EXPECT_EQ(repr(p.next_stake().stake_ec.get()), "1.0");
}

TEST(StakeProgression, SingleEntryRaisesTheCycleOnEveryLoss) {
    auto base = eval("2");
    auto balance = eval("1000");
    StakeProgression p(base.get(), entries({"5"}), balance.get());
    for (const char* expected : {"10", "20", "30", "40"}) {
        auto stake = p.next_stake();
        EXPECT_EQ(repr(stake.stake_ec.get()), expected);
        EXPECT_EQ(repr(p.next_stake().stake_ec.get()), expected);  // asking again changes nothing
        p.debit_stake(stake.stake_ec.get());
        p.settle_loss();
        EXPECT_EQ(p.step_idx(), 0U);
    }
    EXPECT_EQ(repr(p.balance()), "900");  // ints stay exact ints
}

TEST(StakeProgression, WinBelowThePeakKeepsTheCycle) {
    auto base = eval("1");
    auto balance = eval("100");
    StakeProgression p(base.get(), entries({"1", "2"}), balance.get());
    auto s1 = p.next_stake();
    p.debit_stake(s1.stake_ec.get());
    p.settle_loss();  // step 1, balance 99
    auto s2 = p.next_stake();
    p.debit_stake(s2.stake_ec.get());
    p.settle_loss();  // cycle 2, step 0, balance 97
    auto s3 = p.next_stake();
    EXPECT_EQ(repr(s3.stake_ec.get()), "2");
    p.debit_stake(s3.stake_ec.get());
    p.settle_win(s3.stake_ec.get());  // 99 < 100: no reset, step stays at 0
    EXPECT_EQ(repr(p.balance()), "99");
    EXPECT_EQ(p.step_idx(), 0U);
    EXPECT_EQ(p.cycle_mult(), 2);
}

TEST(StakeProgression, FloatStakesRoundToCents) {
    auto base = eval("0.1");
    auto balance = eval("10.005");  // already rounded by the session: kept as given
    StakeProgression p(base.get(), entries({"3.0"}), balance.get());
    auto stake = p.next_stake();
    EXPECT_EQ(repr(stake.stake_ec.get()), "0.3");  // not 0.30000000000000004
    p.debit_stake(stake.stake_ec.get());
    EXPECT_EQ(repr(p.balance()), "9.71");  // as round(10.005 - 0.3, 2) gives
}

TEST(StakeProgression, ArithmeticErrorsPropagate) {
    auto base = eval("'x'");
    auto balance = eval("100");
    StakeProgression p(base.get(), entries({"1.5"}), balance.get());
    EXPECT_THROW(p.next_stake(), pyglue::PyErrOccurred);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
    PyErr_Clear();
}

}  // namespace
}  // namespace varnel
