// A spin result as the host reported it, after normalisation: an int object
// kept as it is, so that its own comparisons and hash decide, as in
// `1 <= n <= 36` and `n in RED_SET` written in Python.
#pragma once
#include <Python.h>

#include <array>

#include "pyglue/ref.hpp"
#include "strategy/wheel.hpp"

namespace varnel::host {

// The six number sets as the interpreter's sets, made once per session.
class NumberSets {
public:
    NumberSets();
    PyObject* of(NumberSet set) const;

private:
    std::array<pyglue::Ref, 6> sets_;
};

struct Result {
    pyglue::Ref n;
    const NumberSets* sets;
};

Result normalized(PyObject* reported, const NumberSets& sets);

bool in_pockets(const Result& r);
bool is_member(NumberSet set, const Result& r);
bool operator!=(const Result& a, const Result& b);

}  // namespace varnel::host
