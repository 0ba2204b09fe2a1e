// Rounding to cents against the interpreter's own round(x, 2), bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "numeric/cents.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel::offline {
namespace {

using numeric::round_cents;

// Calls the float's own `__round__` with 2, the method that round(x, 2) ends in, so the expected
// value comes from the running interpreter and not from a second formula here.
double python_round2(double x) {
    pyglue::Ref value = pyglue::check(PyFloat_FromDouble(x));
    pyglue::Ref digits = pyglue::check(PyLong_FromLong(2));
    pyglue::Ref rounded = pyglue::check(PyObject_CallMethod(value.get(), "__round__", "O", digits.get()));
    return PyFloat_AsDouble(rounded.get());
}

// Any NaN matches any other, since the payload is of no interest. All else is compared by its
// bits, because == would let 0.0 pass for -0.0.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A failed ASSERT leaves only this helper, so the caller's loop goes on to its next value.
// Hexfloat shows neighbouring doubles apart where the default six digits would print them alike.
void expect_like_python(double x) {
    const double mine = round_cents(x);
    const double theirs = python_round2(x);
    ASSERT_TRUE(same_bits(mine, theirs)) << std::hexfloat << x << " gives " << mine << ", the interpreter " << theirs;
}

TEST(Cents, NamedCases) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {0.125, 2.675, 0.005, -0.005, 0.015, 0.025, 1.005, -1.005, 0.0, -0.0, -0.001, 0.004999,
                            0.1 + 0.2, 8 * 0.1, 8 * 0.25, 36 * 0.1 * 485, 1e15 + 0.125, 1e300, -1e300, inf, -inf,
                            std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                            std::ldexp(1.0, 44), std::ldexp(1.0, 46) + 0.0078125, std::ldexp(1.0, 52) - 0.5,
                            std::ldexp(1.0, 52), std::ldexp(1.0, 53) + 2, std::ldexp(1.0, -7), std::ldexp(1.0, -8),
                            std::nextafter(std::ldexp(1.0, -7), 0.0), 0.0078125 * 0.64};
    for (double x : cases) expect_like_python(x);
    // 0.125 is held exactly, a true tie, and goes to the even cent, 0.12. 2.675 is held as
    // slightly less than it reads, so it goes down to 2.67.
    EXPECT_EQ(round_cents(0.125), 0.12);
    EXPECT_EQ(round_cents(2.675), 2.67);
    // The result is -0.0, which equals 0.0 under ==; only the sign bit tells them apart.
    EXPECT_TRUE(std::signbit(round_cents(-0.001)));
}

// Every scale from the subnormals to beyond 2^53, ties and their neighbours included.
TEST(Cents, AgreesWithTheInterpreterAcrossScales) {
    std::mt19937_64 gen(20240611);
    std::vector<double> xs;
    for (int i = 0; i < 300000; ++i) {
        const std::uint64_t bits = gen();
        xs.push_back(std::bit_cast<double>(bits));  // any bit pattern
        // From -24 to 55. The shift below keeps 53 bits, which a double holds exactly, so the
        // scaled magnitude stays under 2^exponent.
        const int exponent = static_cast<int>(gen() % 80) - 24;
        xs.push_back(std::ldexp(static_cast<double>(gen() >> 11), exponent - 53) * ((gen() & 1) ? -1 : 1));
        // Decimal-looking amounts near ties: k/1000 and k/200, and their neighbours.
        const double k = static_cast<double>(static_cast<std::int64_t>(gen() % 20000000) - 10000000);
        // With k = 2675 the first gives 2.675, with k = 535 the second gives the same, and with k
        // = 100 the third gives 0.125, an exact tie.
        for (double d : {k / 1000.0, k / 200.0, k / 8.0 / 100.0}) {
            xs.push_back(d);
            xs.push_back(std::nextafter(d, HUGE_VAL));
            xs.push_back(std::nextafter(d, -HUGE_VAL));
        }
        // Large amounts where the cents no longer fit a double's mantissa.
        xs.push_back(std::ldexp(static_cast<double>(gen() >> 11), static_cast<int>(gen() % 9) - 8));
    }
    for (double x : xs) expect_like_python(x);
}

}  // namespace
}  // namespace varnel::offline
