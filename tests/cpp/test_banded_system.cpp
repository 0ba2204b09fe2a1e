// The banded solve of expected visits on chains known in closed form: a walk
// between two walls, whose chance of the upper wall is the gambler's ruin, and
// a closed class, which has no visits to give.
#include <gtest/gtest.h>

#include <cmath>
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
