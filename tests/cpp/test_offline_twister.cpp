// The native generator against the interpreter's random.Random on the same state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "numeric/twister.hpp"
#include "strategy/offline/draw_batch.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel::offline {
namespace {

using numeric::Twister;

Twister load(PyObject* generator) {
    pyglue::Ref state = pyglue::check(PyObject_CallMethod(generator, "getstate", nullptr));
    PyObject* internal = PyTuple_GET_ITEM(state.get(), 1);
    Twister t;
    for (int i = 0; i < Twister::WORDS; ++i)
        t.words[i] = static_cast<std::uint32_t>(PyLong_AsUnsignedLong(PyTuple_GET_ITEM(internal, i)));
    t.index = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(internal, Twister::WORDS)));
    return t;
}

long draw(PyObject* generator, const char* method, const char* format, long a, long b = 0) {
    pyglue::Ref r = pyglue::check(PyObject_CallMethod(generator, method, format, a, b));
    return PyLong_AsLong(r.get());
}

TEST(Twister, WordsMatchGetrandbits) {
    auto generator = testing::eval("__import__('random').Random(12345)");
    Twister t = load(generator.get());
    for (int i = 0; i < 5000; ++i)  // several refills of the 624 words
        ASSERT_EQ(t.next(), static_cast<std::uint32_t>(draw(generator.get(), "getrandbits", "l", 32))) << i;
}

TEST(Twister, SpinsMatchRandint) {
    for (const char* seed : {"0", "1", "'varnel'", "2**100"}) {
        auto generator = testing::eval((std::string("__import__('random').Random(") + seed + ")").c_str());
        Twister t = load(generator.get());
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(t.spin(), draw(generator.get(), "randint", "ll", 0, 36)) << seed << " " << i;
        // Same position afterwards: the next words agree too.
        ASSERT_EQ(t.next(), static_cast<std::uint32_t>(draw(generator.get(), "getrandbits", "l", 32)));
    }
}

// Every batch path, forced in turn, draws what the word-by-word twister draws
// and leaves the state where it leaves it: from fresh seeds and from states
// part-way through their words (the index a run hands back at).
TEST(DrawBatch, EveryPathMatchesTheScalarTwister) {
    const BatchPath chosen = batch_path();
    for (BatchPath path : {BatchPath::scalar, BatchPath::avx2}) {
        if (!set_batch_path(path)) {
            std::printf("batch path %d not supported here: skipped\n", static_cast<int>(path));
            continue;
        }
        ASSERT_EQ(batch_path(), path);
        for (const char* seed : {"0", "7", "'varnel'", "2**100"}) {
            auto generator = testing::eval((std::string("__import__('random').Random(") + seed + ")").c_str());
            Twister reference = load(generator.get());
            for (int start : {624, 0, 1, 300, 617, 623}) {  // where in the state a batch starts
                Twister twister = reference;
                // Move both to `start` words into the next state.
                for (int i = 0; i < start; ++i) twister.next();
                if (start == 624) twister.index = 624;
                DrawBatch batch;
                batch.load(twister.words, twister.index);
                for (int i = 0; i < 5000; ++i) {  // several refills, with draws ending mid-state
                    if (batch.empty()) batch.fill();
                    const std::uint32_t entry = batch.take();
                    const int expected = twister.spin();
                    ASSERT_EQ(entry_number(entry), expected) << seed << " " << start << " " << i;
                    ASSERT_EQ(entry_hit(entry), is_covered(expected));
                    // The state handed back after this draw is the twister's, word for word.
                    if (i % 97 == 0 || i > 4990) {
                        ASSERT_EQ(batch.index(), twister.index) << seed << " " << start << " " << i;
                        ASSERT_EQ(batch.words(), twister.words) << seed << " " << start << " " << i;
                    }
                }
            }
        }
    }
    set_batch_path(chosen);
}

// A fresh batch hands back the state it was given until a draw is taken.
TEST(DrawBatch, UntouchedStateIsHandedBackAsGiven) {
    auto generator = testing::eval("__import__('random').Random(3)");
    const Twister twister = load(generator.get());
    for (int index : {0, 200, 624}) {
        DrawBatch batch;
        batch.load(twister.words, index);
        EXPECT_EQ(batch.index(), index);
        EXPECT_EQ(batch.words(), twister.words);
    }
}

}  // namespace
}  // namespace varnel::offline
