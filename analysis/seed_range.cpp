/*
 * Checks once, in Python integers, that a whole run of seeds fits the range, then keeps only a
 * sign and a 64-bit magnitude. Later seeds are derived from these two without overflow, because
 * the constructor has already bounded both ends.
 */
#include "analysis/seed_range.hpp"

#include "pyglue/error.hpp"

namespace varnel::analysis {

using pyglue::check;
using pyglue::Ref;

SeedRange::SeedRange(PyObject* seed, Py_ssize_t count) {
    // The interpreter's own arithmetic: seeds of any size are compared exactly.
    Ref last = check(PyNumber_Add(seed, check(PyLong_FromSsize_t(count > 0 ? count - 1 : 0)).get()));
    Ref limit = check(PyLong_FromUnsignedLongLong(UINT64_MAX));
    Ref least = check(PyNumber_Negative(limit.get()));
    // Seeds rise with i, so the first against the lower bound and the last against the upper one
    // cover the run.
    const bool within = pyglue::check_status(PyObject_RichCompareBool(seed, least.get(), Py_GE)) == 1 &&
                        pyglue::check_status(PyObject_RichCompareBool(last.get(), limit.get(), Py_LE)) == 1;
    if (!within)
        pyglue::raise_format(PyExc_OverflowError,
                             "every seed, from seed to seed + sessions - 1, must lie within -(2**64 - 1) and "
                             "2**64 - 1; seed %R with %zd sessions goes beyond",
                             seed, count);
    negative_ = pyglue::check_status(PyObject_RichCompareBool(seed, check(PyLong_FromLong(0)).get(), Py_LT)) == 1;
    Ref magnitude = check(PyNumber_Absolute(seed));
    magnitude_ = PyLong_AsUnsignedLongLong(magnitude.get());
    // All ones is also the valid magnitude 2**64 - 1, so only a pending Python error marks a
    // failure.
    if (magnitude_ == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) throw pyglue::PyErrOccurred{};
}

Ref SeedRange::value(std::uint64_t i) const {
    if (!negative_) return check(PyLong_FromUnsignedLongLong(magnitude_ + i));
    // From seed -7, i = 3 gives -4, and i = 10 has crossed zero and gives 3.
    if (i <= magnitude_) {
        Ref size = check(PyLong_FromUnsignedLongLong(magnitude_ - i));
        return check(PyNumber_Negative(size.get()));
    }
    return check(PyLong_FromUnsignedLongLong(i - magnitude_));
}

}  // namespace varnel::analysis
