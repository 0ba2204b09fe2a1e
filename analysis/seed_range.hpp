// The seeds of a run of sessions: session i is seeded with seed + i, as
// random.Random(seed + i) seeds an int, by its magnitude (so -7 plays as 7).
#pragma once
#include <Python.h>

#include <cstdint>

#include "pyglue/ref.hpp"

namespace varnel::analysis {

class SeedRange {
public:
    // `seed` (an int) and the count of sessions. Every seed of the run must
    // lie within -(2**64 - 1) and 2**64 - 1, the magnitudes the native wheel
    // takes; otherwise OverflowError, and pyglue::PyErrOccurred is thrown.
    SeedRange(PyObject* seed, Py_ssize_t count);

    // |seed + i|, the wheel's seed of session i.
    std::uint64_t magnitude(std::uint64_t i) const {
        if (!negative_) return magnitude_ + i;
        return i <= magnitude_ ? magnitude_ - i : i - magnitude_;
    }

    // seed + i as an int.
    pyglue::Ref value(std::uint64_t i) const;

private:
    bool negative_ = false;
    std::uint64_t magnitude_ = 0;  // |seed|
};

}  // namespace varnel::analysis
