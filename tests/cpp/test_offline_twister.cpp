// The native generator against the interpreter's random.Random on the same state.
#include <gtest/gtest.h>

#include "strategy/offline/twister.hpp"
#include "tests/cpp/interpreter.hpp"

namespace varnel::offline {
namespace {

Twister load(PyObject* generator) {
    pyglue::Ref state = pyglue::check(PyObject_CallMethod(generator, "getstate", nullptr));
    PyObject* internal = PyTuple_GET_ITEM(state.get(), 1);
    Twister t;
    for (int i = 0; i < Twister::kWords; ++i)
        t.words[i] = static_cast<std::uint32_t>(PyLong_AsUnsignedLong(PyTuple_GET_ITEM(internal, i)));
    t.index = static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(internal, Twister::kWords)));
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

}  // namespace
}  // namespace varnel::offline
