// The entry points' boundary: no C++ exception leaves it, each becomes the
// Python exception nearest to its meaning, with its message.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "pyglue/error.hpp"
#include "pyglue/released_gil.hpp"
#include "tests/cpp/interpreter.hpp"

namespace {

// The exception type name and message that boundary(body) left pending.
template <class Body>
std::pair<std::string, std::string> raised(Body body) {
    PyObject* result = pyglue::boundary(body);
    EXPECT_EQ(result, nullptr);
    pyglue::Ref error = pyglue::Ref::steal(PyErr_GetRaisedException());
    if (!error) return {"nothing", ""};
    pyglue::Ref text = pyglue::check(PyObject_Str(error.get()));
    return {Py_TYPE(error.get())->tp_name, PyUnicode_AsUTF8(text.get())};
}

TEST(Boundary, EveryCppExceptionBecomesAPythonOne) {
    using Raised = std::pair<std::string, std::string>;
    EXPECT_EQ(raised([]() -> pyglue::Ref { throw std::bad_alloc(); }), Raised("MemoryError", ""));
    // What vector::reserve throws for a size beyond max_size().
    EXPECT_EQ(raised([]() -> pyglue::Ref {
                  std::vector<double> v;
                  v.reserve(v.max_size() + 1);
                  return {};
              }),
              Raised("OverflowError", "vector::reserve"));
    EXPECT_EQ(raised([]() -> pyglue::Ref { throw std::out_of_range("index 9"); }), Raised("ValueError", "index 9"));
    EXPECT_EQ(raised([]() -> pyglue::Ref { throw std::invalid_argument("stoi"); }), Raised("ValueError", "stoi"));
    EXPECT_EQ(raised([]() -> pyglue::Ref { throw std::domain_error("log"); }), Raised("ValueError", "log"));
    // What starting a thread throws when the system has none to give.
    const auto no_thread = std::make_error_code(std::errc::resource_unavailable_try_again);
    EXPECT_EQ(raised([&]() -> pyglue::Ref { throw std::system_error(no_thread, "thread"); }).first, "RuntimeError");
    EXPECT_EQ(raised([]() -> pyglue::Ref { throw 42; }), Raised("RuntimeError", "an unknown C++ exception"));
}

TEST(Boundary, TheMarkerKeepsThePendingErrorAsItIs) {
    EXPECT_EQ(raised([]() -> pyglue::Ref { pyglue::raise(PyExc_KeyError, "seed"); }),
              std::make_pair(std::string("KeyError"), std::string("'seed'")));
}

TEST(ReleasedGil, TakesTheGilBackForSignalHandlersAndOnAThrow) {
    PyErr_SetInterrupt();
    EXPECT_THROW(
        {
            pyglue::ReleasedGil gil;
            EXPECT_FALSE(PyGILState_Check());
            gil.with_gil([] {
                EXPECT_TRUE(PyGILState_Check());
                pyglue::check_status(PyErr_CheckSignals());
            });
        },
        pyglue::PyErrOccurred);
    EXPECT_TRUE(PyGILState_Check());
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyboardInterrupt));
    PyErr_Clear();
}

}  // namespace
