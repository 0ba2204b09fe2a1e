// The loop over whole cents against the rules loop (strategy/live's session
// on the native table, in floats), session for session and field for field,
// on settings whose float sums stray from their cents: a start of 20.005, a
// floor of 0.8 that 1.2 - 0.4 misses, zero entries, falling stakes, a table
// maximum that binds, follow-the-winner and fixed sides, later multipliers.
// Seeds of one and two words, seeded one at a time and many at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cents_session.hpp"
#include "analysis/seeded_draws.hpp"
#include "analysis/sessions.hpp"
#include "numeric/twister.hpp"

namespace varnel::analysis {
namespace {

struct Case {
    const char* name;
    Setting setting;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"the default", {Mode::ftw_color, {1, 2, 3, 4, 5, 6}, 1, 100, 20, 50, 1000}},
        {"a binding maximum", {Mode::red, {1, 1, 2, 3, 5}, 0.5, 50, 10, 30, 25}},
        {"doubling", {Mode::ftw_range, {1, 2, 4, 8, 16, 32}, 1, 200, 30, 150, 25}},
        {"a start between cents", {Mode::ftw_parity, {1.5, 2.5}, 0.1, 20.005, 3.3, 7.7, 1000}},
        {"a zero entry", {Mode::odd, {2, 0, 3}, 0.25, 10, 5, 5, 1.5}},
        {"a floor the floats miss", {Mode::black, {1, 3, 2, 6}, 0.1, 1.2, 0.4, 0.4, 1000}},
        {"long sessions", {Mode::high, {1}, 0.01, 30, 30, 30, 1000}},
        {"many multipliers", {Mode::even, {1, 1}, 0.05, 100, 500, 100, 1e6}},
    };
    return all;
}

void expect_same(const SessionOutcome& got, const SessionOutcome& want, const std::string& what) {
    EXPECT_STREQ(got.outcome, want.outcome) << what;
    EXPECT_EQ(got.stop, want.stop) << what;
    EXPECT_EQ(got.final_balance, want.final_balance) << what;
    EXPECT_EQ(got.spins, want.spins) << what;
    EXPECT_EQ(got.max_drawdown, want.max_drawdown) << what;
    EXPECT_EQ(got.staked, want.staked) << what;
}

TEST(CentsSession, PlaysEachSessionAsTheRulesLoop) {
    const BackgroundWork work(nullptr);
    // One-word seeds, and two-word ones around 2^32 and at the top.
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = 0; s < 40; ++s) seeds.push_back(s);
    for (std::uint64_t s = 0; s < 20; ++s) seeds.push_back((std::uint64_t{1} << 32) - 10 + s);
    for (std::uint64_t s = 0; s < 5; ++s) seeds.push_back(~std::uint64_t{0} - s);
    for (const Case& c : cases()) {
        ASSERT_TRUE(CentsSessionLoop::plan(c.setting)) << c.name;
        const SeededSessions sessions(c.setting);
        std::vector<SessionOutcome> many(seeds.size());
        sessions.play(seeds.data(), seeds.size(), many.data(), work);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            const std::string what = std::string(c.name) + ", seed " + std::to_string(seeds[i]);
            const SessionOutcome want = play_seeded_session_by_rules(c.setting, seeds[i], work);
            expect_same(many[i], want, what + " (seeded many at once)");
            expect_same(sessions.play(seeds[i], work), want, what);
        }
    }
}

TEST(CentsSession, LeavesAmountsBeyondExactCentsToTheRulesLoop) {
    const Setting huge{Mode::red, {1, 2}, 1, 1e13, 10, 5, 1e15};
    EXPECT_FALSE(CentsSessionLoop::plan(huge));
    const BackgroundWork work(nullptr);
    expect_same(play_seeded_session(huge, 7, work), play_seeded_session_by_rules(huge, 7, work), "huge amounts");
}

TEST(SeededDraws, DrawAsTheWordByWordGenerator) {
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t s = 0; s < 37; ++s) seeds.push_back(s * 0x9e3779b97f4a7c15ULL >> (s % 2 == 0 ? 32 : 0));
    std::vector<SeededDraws> draws(seeds.size());
    std::vector<SeededDraws*> each;
    for (SeededDraws& d : draws) each.push_back(&d);
    for (std::size_t at = 0; at < seeds.size(); at += SeededDraws::TOGETHER) {
        const int n = static_cast<int>(std::min<std::size_t>(SeededDraws::TOGETHER, seeds.size() - at));
        SeededDraws::seed_together(each.data() + at, seeds.data() + at, n);
    }
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        numeric::Twister twister = numeric::Twister::seeded(seeds[s]);
        SeededDraws one(seeds[s]);
        // Past two whole states, so a new state is made a slice at a time too.
        for (int k = 0; k < 800; ++k) {
            const int want = twister.spin();
            ASSERT_EQ(draws[s].next(), want) << "seed " << seeds[s] << ", draw " << k;
            ASSERT_EQ(one.next(), want) << "seed " << seeds[s] << ", draw " << k;
        }
    }
}

}  // namespace
}  // namespace varnel::analysis
