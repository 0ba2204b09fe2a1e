// The banded solve of expected visits on chains known in closed form: a walk
// between two walls, whose chance of the upper wall is the gambler's ruin, and
// a closed class, which has no visits to give.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

#include "analysis/banded_system.hpp"

namespace varnel::analysis {
namespace {

constexpr double P = 18.0 / 37.0;
constexpr double Q = 19.0 / 37.0;

TEST(BandedSystem, VisitsOfAWalkBetweenWallsGiveTheGamblersRuin) {
    // Positions 1 .. walls - 1 as rows 0 .. walls - 2; up with P, down with Q; one visit of position 1.
    for (const int walls : {2, 3, 10, 60}) {
        SCOPED_TRACE(walls);
        const std::size_t rows = static_cast<std::size_t>(walls - 1);
        BandedSystem system;
        system.reset(rows, 1, 1);
        for (std::size_t i = 0; i < rows; ++i) {
            if (i + 1 < rows) system.at(i + 1, i) -= P;
            if (i > 0) system.at(i - 1, i) -= Q;
        }
        std::vector<double> visits(rows, 0.0);
        visits[0] = 1.0;
        system.factor();
        system.solve(visits.data());
        const double ratio = Q / P;
        const double ruin = (1 - ratio) / (1 - std::pow(ratio, walls));
        EXPECT_NEAR(P * visits[rows - 1], ruin, 1e-14);
        EXPECT_NEAR(Q * visits[0], 1 - ruin, 1e-14);
    }
}

TEST(BandedSystem, SidesSolvedTogetherAgreeToTheBitWithEachAloneAndSolveTheSystem) {
    // A chain whose moves reach 3 rows on and 17 back, as a falling progression's
    // block does, leaking a little at every row so that it ends.
    constexpr std::size_t ROWS = 60, BELOW = 3, ABOVE = 17;
    const auto chance = [](std::size_t from, std::size_t to) {
        const std::size_t gap = from > to ? from - to : to - from;
        return to > from ? (gap <= BELOW ? 0.05 * static_cast<double>((from * 7 + to) % 5) : 0.0)
                         : (gap <= ABOVE ? 0.01 * static_cast<double>((from * 3 + to) % 4) : 0.0);
    };
    BandedSystem system;
    system.reset(ROWS, BELOW, ABOVE);
    for (std::size_t from = 0; from < ROWS; ++from)
        for (std::size_t to = 0; to < ROWS; ++to)
            if (to != from) system.at(to, from) -= chance(from, to);
    system.factor();
    for (const std::size_t count : {1, 2, 3, 5, 8, 11, 13, 16, 21, 37}) {
        SCOPED_TRACE(count);
        std::vector<double> together(ROWS * count);
        for (std::size_t i = 0; i < together.size(); ++i) together[i] = static_cast<double>((i * 37) % 11) / 7.0;
        const std::vector<double> sources = together;
        system.solve(together.data(), count);
        for (std::size_t side = 0; side < count; ++side) {
            std::vector<double> alone(ROWS);
            for (std::size_t i = 0; i < ROWS; ++i) alone[i] = sources[i * count + side];
            system.solve(alone.data());
            for (std::size_t i = 0; i < ROWS; ++i) {
                EXPECT_EQ(together[i * count + side], alone[i]);
                // Visits are the source plus what every row hands this one.
                double inflow = sources[i * count + side];
                for (std::size_t from = 0; from < ROWS; ++from)
                    if (from != i) inflow += chance(from, i) * alone[from];
                EXPECT_NEAR(alone[i], inflow, 1e-12);
            }
        }
        // Fed at every fourth row only, from the first or the third: the others
        // are read as 0 whatever they hold.
        for (const std::size_t first : {0, 2}) {
            std::vector<double> fed = sources, cleared = sources;
            for (std::size_t i = 0; i < ROWS; ++i)
                if (i % 4 != first)
                    for (std::size_t side = 0; side < count; ++side) {
                        fed[i * count + side] = std::nan("");
                        cleared[i * count + side] = 0.0;
                    }
            system.solve(fed.data(), count, 4, first);
            system.solve(cleared.data(), count);
            EXPECT_EQ(fed, cleared);
        }
    }
}

TEST(BandedSystem, APatternOfTheFactorsSolvesAsTheWholeBand) {
    // Periodic chains as falling progressions' blocks make them (the moves of
    // each step's column: its win, and its loss one row on), and one whose fill
    // takes many periods to settle; some rows leak or stop, as at the floor.
    struct Case {
        const char* name;
        std::size_t below, above;
        std::vector<std::vector<std::ptrdiff_t>> moves;
    };
    const std::vector<Case> cases = {
        // Steps taken falling within a phi, as the blocks take them: by row % steps, the last step first.
        {"1,3,2,6", 5, 15, {{-15}, {5, -1}, {-7, -1}, {-4, -1}}},
        {"3,1,2", 7, 9, {{-2}, {7, -1}, {-9, -1}}},
        {"1,2,3,2,1", 6, 5, {{6}, {6, -1}, {-4, -1}, {-4, -1}, {-5, -1}}},
        // Steps taken rising, and a fill that takes many periods to settle.
        {"1,3,2,6 rising", 3, 17, {{-4, 1}, {-9, 1}, {3, 1}, {-17}}},
        {"slow fill", 7, 2, {{7, -2}, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FactorPattern> pattern = FactorPattern::of_moves(c.below, c.above, c.moves);
        ASSERT_TRUE(pattern.has_value());
        const std::size_t period = c.moves.size(), rows = 40 * period;
        BandedSystem whole, within;
        for (BandedSystem* system : {&whole, &within}) {
            system->reset(rows, c.below, c.above);
            for (std::size_t col = 0; col < rows; ++col) {
                if (col % 11 == 5) continue;  // a stopped state: no moves
                for (const std::ptrdiff_t m : c.moves[col % period]) {
                    const auto to = static_cast<std::ptrdiff_t>(col) + m;
                    if (to >= 0 && to < static_cast<std::ptrdiff_t>(rows))
                        system->at(static_cast<std::size_t>(to), col) -= 0.3 + 0.02 * static_cast<double>(col % 7);
                }
            }
        }
        within.factor_within(*pattern);
        whole.factor();
        within.factor();
        std::vector<double> a(rows), b(rows);
        for (std::size_t i = 0; i < rows; ++i) a[i] = b[i] = static_cast<double>(1 + (i * 5) % 9);
        whole.solve(a.data());
        within.solve(b.data());
        for (std::size_t i = 0; i < rows; ++i) EXPECT_NEAR(b[i], a[i], 1e-12 * a[i]) << "row " << i;
    }
}

TEST(BandedSystem, SumsTakenByTheSolveAreItsRowsSummedByClass) {
    // 1,2,3,2,1's block (five classes of rows), summed over rows that start and
    // end mid-period, for counts of sides that take every width of pass; the
    // last side has no source, so its rows are 0 and none of them counts.
    const std::vector<std::vector<std::ptrdiff_t>> moves = {{6}, {6, -1}, {-4, -1}, {-4, -1}, {-5, -1}};
    constexpr std::size_t BELOW = 6, ABOVE = 5, PERIOD = 5, ROWS = 203, FROM = 12, TO = 171;
    const std::optional<FactorPattern> pattern = FactorPattern::of_moves(BELOW, ABOVE, moves);
    ASSERT_TRUE(pattern.has_value());
    BandedSystem system;
    system.reset(ROWS, BELOW, ABOVE);
    for (std::size_t col = 0; col < ROWS; ++col)
        for (const std::ptrdiff_t m : moves[col % PERIOD]) {
            const auto to = static_cast<std::ptrdiff_t>(col) + m;
            if (to >= 0 && to < static_cast<std::ptrdiff_t>(ROWS))
                system.at(static_cast<std::size_t>(to), col) -= m == -1 ? 19.0 / 37 : 18.0 / 37;
        }
    system.factor_within(*pattern);
    system.factor();
    for (const std::size_t count : {1, 2, 3, 4, 7, 12, 16, 21, 37}) {
        SCOPED_TRACE(count);
        std::vector<double> x(ROWS * count, 0.0);
        for (std::size_t side = 0; side + 1 < count; ++side) x[side] = 1.0 + static_cast<double>(side);
        std::vector<double> sums(PERIOD * count, 0.5);  // added to
        RowClassSums row_sums{.sums = sums.data(), .from_row = FROM, .to_row = TO, .nonzero = 3};
        system.solve(x.data(), count, 1, 0, &row_sums);
        std::size_t nonzero = 3;
        for (std::size_t c = 0; c < PERIOD; ++c)
            for (std::size_t side = 0; side < count; ++side) {
                double expected = 0.5;
                for (std::size_t row = FROM; row < TO; ++row)
                    if (row % PERIOD == c) {
                        expected += x[row * count + side];
                        nonzero += x[row * count + side] != 0.0 ? 1 : 0;
                    }
                EXPECT_NEAR(sums[c * count + side], expected, 1e-12 * expected) << "class " << c << " side " << side;
            }
        EXPECT_EQ(row_sums.nonzero, nonzero);
        EXPECT_EQ(nonzero, 3 + (TO - FROM) * (count - 1));
    }
}

TEST(BandedSystem, AResumedEliminationGivesTheFactorsOfAWholeOneToTheBit) {
    // The same periodic chain ending at several depths, its last rows leaking
    // as at a floor, met one after another: each resumes the last one's
    // elimination where their rows part, and must solve as its own fresh one.
    const std::vector<std::vector<std::ptrdiff_t>> moves = {{-4, 1}, {-9, 1}, {3, 1}, {-17}};
    constexpr std::size_t BELOW = 3, ABOVE = 17, PERIOD = 4;
    const std::optional<FactorPattern> pattern = FactorPattern::of_moves(BELOW, ABOVE, moves);
    ASSERT_TRUE(pattern.has_value());
    const auto build = [&](BandedSystem& system, std::size_t rows, std::size_t floor_from, std::size_t from_row) {
        for (std::size_t col = 0; col < rows; ++col)
            for (const std::ptrdiff_t m : moves[col % PERIOD]) {
                const auto to = static_cast<std::ptrdiff_t>(col) + m;
                // Near the floor, losses (the moves one row on) end the session.
                if (to < static_cast<std::ptrdiff_t>(from_row) || to >= static_cast<std::ptrdiff_t>(rows) ||
                    (m == 1 && col >= floor_from))
                    continue;
                system.at(static_cast<std::size_t>(to), col) -= m == 1 ? 0.5 : 0.45;
            }
    };
    const auto solved = [&](const BandedFactors& factors, std::size_t rows) {
        std::vector<double> x(rows * 2, 0.0);
        for (std::size_t i = 0; i < rows; i += PERIOD) x[2 * i] = x[2 * i + 1] = 1.0 + static_cast<double>(i % 7);
        factors.solve(x.data(), 2);
        return x;
    };
    // Depths in rows, each with its floor 30 rows up; the checkpoint wanted 40
    // rows before the floor. A system resumes where its rows before the
    // checkpoint + BELOW are those of the last. 396 wants its checkpoint before
    // the one it resumes from, which is kept and serves 404; 380 parts too early.
    const std::vector<std::size_t> depths = {400, 412, 396, 404, 380, 500};
    BandedSystem resumed;
    BandedFactors resumed_factors;
    std::size_t resumed_count = 0;
    for (const std::size_t rows : depths) {
        SCOPED_TRACE(rows);
        const std::size_t floor_from = rows - 30;
        if (resumed.can_resume(rows) && resumed.checkpoint() + BELOW + ABOVE <= floor_from) {
            resumed.resume(rows);
            ++resumed_count;
        } else {
            resumed.reset(rows, BELOW, ABOVE);
        }
        build(resumed, rows, floor_from, resumed.resumed_rows_from());
        resumed.checkpoint_at(floor_from - 40);
        resumed.factor_within(*pattern);
        resumed.factor(resumed_factors);

        BandedSystem fresh;
        BandedFactors fresh_factors;
        fresh.reset(rows, BELOW, ABOVE);
        build(fresh, rows, floor_from, 0);
        fresh.factor_within(*pattern);
        fresh.factor(fresh_factors);
        EXPECT_EQ(solved(resumed_factors, rows), solved(fresh_factors, rows));
    }
    EXPECT_EQ(resumed_count, 4u);
}

TEST(BandedSystem, AClosedClassIsRefused) {
    // Two states that hand their mass to each other for ever.
    BandedSystem system;
    system.reset(2, 1, 1);
    system.at(1, 0) -= 1.0;
    system.at(0, 1) -= 1.0;
    EXPECT_THROW(system.factor(), std::runtime_error);
}

}  // namespace
}  // namespace varnel::analysis
