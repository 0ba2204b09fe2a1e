// The banded block's elimination and solve on one thread, over the whole band
// beside over its factors' pattern, on the system one multiplier of 1-3-2-6
// gives (four steps, taken falling within a phi: a win 4, 7 or 15 rows back or
// 5 on, a loss one row back).
// The two must agree to 1e-12, or the benchmark fails. Prints one JSON object:
// for each way the best of fifteen runs of a factor and of a solve of SIDES sides,
// in CPU seconds per row.
//
//   banded_solve_bench [ROWS] [SIDES]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/banded_system.hpp"

namespace {

using varnel::analysis::BandedSystem;
using varnel::analysis::FactorPattern;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Work>
double best_of_runs(Work&& work) {
    double best = 1e300;
    for (int run = 0; run < 15; ++run) {
        const double start = thread_seconds();
        work();
        best = std::min(best, thread_seconds() - start);
    }
    return best;
}

constexpr std::size_t BELOW = 5, ABOVE = 15;
// By row % 4, that is by step 3, 2, 1, 0.
const std::vector<std::vector<std::ptrdiff_t>> MOVES = {{-15}, {5, -1}, {-7, -1}, {-4, -1}};

void build(BandedSystem& system, std::size_t rows) {
    system.reset(rows, BELOW, ABOVE);
    for (std::size_t col = 0; col < rows; ++col)
        for (const std::ptrdiff_t m : MOVES[col % MOVES.size()]) {
            const auto to = static_cast<std::ptrdiff_t>(col) + m;
            if (to >= 0 && to < static_cast<std::ptrdiff_t>(rows))
                system.at(static_cast<std::size_t>(to), col) -= m == -1 ? 19.0 / 37 : 18.0 / 37;
        }
}

struct Way {
    double factor = 0, solve = 0;
    std::vector<double> x;
};

Way time_way(std::size_t rows, std::size_t sides, const FactorPattern* pattern) {
    Way way;
    BandedSystem system;
    way.factor = best_of_runs([&] {
        build(system, rows);
        if (pattern) system.factor_within(*pattern);
        system.factor();
    });
    // The build is timed with the factor: take it off.
    way.factor -= best_of_runs([&] { build(system, rows); });
    if (pattern) system.factor_within(*pattern);
    system.factor();
    way.solve = best_of_runs([&] {
        way.x.assign(rows * sides, 0.0);
        for (std::size_t j = 0; j < sides; ++j) way.x[j] = 1.0;  // each side starts at the top
        system.solve(way.x.data(), sides);
    });
    return way;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 12'000;
    const std::size_t sides = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 8;
    const auto pattern = FactorPattern::of_moves(BELOW, ABOVE, MOVES);
    if (!pattern) return 2;
    const Way whole = time_way(rows, sides, nullptr), within = time_way(rows, sides, &*pattern);
    for (std::size_t i = 0; i < whole.x.size(); ++i)
        if (std::abs(whole.x[i] - within.x[i]) > 1e-12 * std::max(1.0, std::abs(whole.x[i]))) {
            std::fprintf(stderr, "the two ways differ at row %zu\n", i / sides);
            return 1;
        }
    const double per_row = 1e9 / static_cast<double>(rows);
    std::printf("{\"rows\": %zu, \"sides\": %zu, \"whole band\": {\"factor ns/row\": %.1f, \"solve ns/row\": %.1f}, "
                "\"pattern\": {\"factor ns/row\": %.1f, \"solve ns/row\": %.1f}}\n",
                rows, sides, whole.factor * per_row, whole.solve * per_row, within.factor * per_row,
                within.solve * per_row);
}
