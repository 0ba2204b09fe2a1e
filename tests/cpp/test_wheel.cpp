// The wheel model against the table of results, modes and sides a session relies on.
#include <gtest/gtest.h>

#include <bit>

#include "strategy/wheel.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel {
namespace {

using testing::eval;

// normalize_result's answer as a number (the object itself is the host's int).
ResultNumber normalized(PyObject* x) {
    // PyLong_AsLongLong also returns -1 when it fails, so a -1 from here is told from an error
    // only by PyErr_Occurred, which the table test checks.
    pyglue::Ref n = pyglue::check(normalize_result(x));
    return PyLong_AsLongLong(n.get());
}

TEST(Wheel, NormalizeResult) {
    // Numbers are cut toward zero, as int() does: -17.9 gives -17. Text must itself read as an
    // int, so '17.5' gives -1 although 17.5 as a float would give 17. Infinity, NaN and a list, on
    // which int() raises, give -1 as well.
    const std::pair<const char*, ResultNumber> cases[] = {
        {"17", 17},   {"'17'", 17},   {"' 17 '", 17}, {"17.9", 17},  {"-17.9", -17},
        {"True", 1},  {"0", 0},       {"'17.5'", -1}, {"''", -1},    {"None", -1},
        {"'word'", -1}, {"float('inf')", -1}, {"float('nan')", -1}, {"[17]", -1}, {"b'12'", 12},
    };
    for (const auto& [expr, expected] : cases) {
        auto value = eval(expr);
        EXPECT_EQ(normalized(value.get()), expected) << expr;
        // The -1 must come with no Python error left pending.
        EXPECT_FALSE(PyErr_Occurred()) << expr;
    }
}

TEST(Wheel, NormalizeResultLetsNonExceptionErrorsThrough) {
    // A lambda cannot hold a raise statement, so its `__int__` throws through a generator.
    // KeyboardInterrupt derives from BaseException but not from Exception, and must not be turned
    // into -1.
    auto value = eval("type('Stop', (), {'__int__': lambda self: (_ for _ in ()).throw(KeyboardInterrupt)})()");
    EXPECT_THROW(normalized(value.get()), pyglue::PyErrOccurred);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyboardInterrupt));
    PyErr_Clear();
}

// The answer is the newest result within 1..36, the newest being at the end. Zero, -1 and 37 are
// passed over, so {3, 36, 37} gives 36.
TEST(Wheel, LastNonzero) {
    EXPECT_EQ(last_nonzero({5, 0, -1}), 5);
    EXPECT_EQ(last_nonzero({}), std::nullopt);
    EXPECT_EQ(last_nonzero({0, 0}), std::nullopt);
    EXPECT_EQ(last_nonzero({12, 0}), 12);
    EXPECT_EQ(last_nonzero({37, 0}), std::nullopt);
    EXPECT_EQ(last_nonzero({3, 36, 37}), 36);
}

TEST(Wheel, ChooseSide) {
    struct Case {
        Mode mode;
        std::vector<ResultNumber> recent;
        Side side;
    };
    // The ftw modes take the side that the last result in 1..36 fell on, and with none they start
    // from red, even or high. Fixed modes ignore the results: black stays black after 1, a red
    // number. An unknown mode gives red even after 2, a black one.
    const Case cases[] = {
        {Mode::ftw_color, {}, Side::red},      {Mode::ftw_color, {0}, Side::red},
        {Mode::ftw_color, {3, 0}, Side::red},  {Mode::ftw_color, {2}, Side::black},
        {Mode::ftw_parity, {}, Side::even},    {Mode::ftw_parity, {7, 0}, Side::odd},
        {Mode::ftw_range, {}, Side::high},     {Mode::ftw_range, {18}, Side::low},
        {Mode::ftw_range, {19}, Side::high},   {Mode::black, {1}, Side::black},
        {Mode::low, {20}, Side::low},          {Mode::unknown, {2}, Side::red},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_side(c.mode, c.recent), c.side) << int(c.mode);
}

// The newest results alone answer as the whole list does, result after result,
// unreadable (-1) and out-of-range ones among them.
TEST(Wheel, NewestResultsAnswerAsTheWholeList) {
    std::vector<ResultNumber> all;
    NewestResults newest;
    EXPECT_TRUE(newest.empty());
    std::uint64_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        // Unsigned arithmetic wraps at 2^64, which this generator relies on. The top six bits give
        // 0..63, so r runs from -12 to 51.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto r = static_cast<ResultNumber>(state >> 58) - 12;  // mostly 0 or below, some 1..36 and beyond
        all.push_back(r);
        newest.push_back(r);
        // Compared after every result, so that a run of values outside 1..36 shows whether the
        // last one inside is still remembered.
        ASSERT_EQ(newest.back(), all.back());
        ASSERT_EQ(last_nonzero(newest), last_nonzero(all));
        for (Mode mode : {Mode::ftw_color, Mode::ftw_parity, Mode::ftw_range, Mode::odd})
            ASSERT_EQ(choose_side(mode, newest), choose_side(mode, all));
    }
    // Clearing must drop the remembered result in 1..36 too, or the next session's first side
    // would follow an old spin.
    newest.clear();
    EXPECT_TRUE(newest.empty());
    EXPECT_EQ(last_nonzero(newest), std::nullopt);
}

// No case folding, trimming or prefix matching: 'Black', 'red ' and 'ftw' are all unknown.
TEST(Wheel, ModeFromTextIsExact) {
    EXPECT_EQ(mode_from_text(eval("'ftw parity'").get()), Mode::ftw_parity);
    EXPECT_EQ(mode_from_text(eval("'Black'").get()), Mode::unknown);
    EXPECT_EQ(mode_from_text(eval("'ftw'").get()), Mode::unknown);
    EXPECT_EQ(mode_from_text(eval("'blue'").get()), Mode::unknown);
    EXPECT_EQ(mode_from_text(eval("'red '").get()), Mode::unknown);
}

// 18 and 19 are the border between low and high. 37 is odd as a number but lies outside 1..36, so
// it wins nothing on odd.
TEST(Wheel, IsWinSide) {
    EXPECT_FALSE(is_win_side(Side::red, 0));
    EXPECT_FALSE(is_win_side(Side::red, -1));
    EXPECT_TRUE(is_win_side(Side::low, 18));
    EXPECT_FALSE(is_win_side(Side::high, 18));
    EXPECT_TRUE(is_win_side(Side::high, 36));
    EXPECT_TRUE(is_win_side(Side::even, 36));
    EXPECT_TRUE(is_win_side(Side::odd, 35));
    EXPECT_TRUE(is_win_side(Side::black, 10));
    EXPECT_FALSE(is_win_side(Side::black, 19));
    EXPECT_FALSE(is_win_side(Side::odd, 37));
}

// Bit n stands for number n. Only red and black are intersected directly; for the other pairs, two
// sets of 18 whose union is the full 36 cannot overlap.
TEST(Wheel, SetsPartitionThePockets) {
    const NumberSet all = number_set_where([](int) { return true; });
    EXPECT_EQ(RED_SET | BLACK_SET, all);
    EXPECT_EQ(RED_SET & BLACK_SET, 0U);
    EXPECT_EQ(EVEN_SET | ODD_SET, all);
    EXPECT_EQ(LOW_SET | HIGH_SET, all);
    for (NumberSet s : {RED_SET, BLACK_SET, EVEN_SET, ODD_SET, LOW_SET, HIGH_SET}) {
        EXPECT_EQ(std::popcount(s), 18);
        EXPECT_FALSE(s & 1U);  // zero is in no set
    }
}

}  // namespace
}  // namespace varnel
