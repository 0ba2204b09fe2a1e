/*
 * Bridges the native number sets and Python's comparison rules. The sets are built once as Python
 * sets, and each result carries a pointer to them, so membership is decided by the reported
 * object's own hash and equality.
 */
#include "strategy/host/result.hpp"

#include "pyglue/numbers.hpp"

namespace varnel::host {

namespace {

// The order fixes the slots: sets_[i] is built from ALL_SETS[i], and lookup relies on that match.
constexpr NumberSet ALL_SETS[] = {RED_SET, BLACK_SET, EVEN_SET, ODD_SET, LOW_SET, HIGH_SET};

pyglue::Ref python_set(NumberSet members) {
    pyglue::Ref set = pyglue::check(PySet_New(nullptr));
    // Zero is outside the loop and so belongs to no set.
    for (int n = 1; n <= 36; ++n) {
        if (!varnel::is_member(members, ResultNumber{n})) continue;
        pyglue::Ref number = pyglue::new_int(n);
        pyglue::check_status(PySet_Add(set.get(), number.get()));
    }
    return set;
}

}  // namespace

NumberSets::NumberSets() {
    for (std::size_t i = 0; i < sets_.size(); ++i) sets_[i] = python_set(ALL_SETS[i]);
}

// Returns a borrowed pointer, valid while this NumberSets lives.
PyObject* NumberSets::of(NumberSet set) const {
    for (std::size_t i = 0; i < sets_.size(); ++i)
        if (ALL_SETS[i] == set) return sets_[i].get();
    return nullptr;
}

Result normalized(PyObject* reported, const NumberSets& sets) {
    // Only the address of the sets is kept, so they must outlive the result.
    return {pyglue::check(normalize_result(reported)), &sets};
}

bool in_pockets(const Result& r) {
    pyglue::Ref one = pyglue::new_int(1);
    pyglue::Ref thirty_six = pyglue::new_int(36);
    // The second comparison runs only if the first holds: 0 stops at 1 <= 0, while 37 passes it
    // and fails 37 <= 36.
    return pyglue::le(one.get(), r.n.get()) && pyglue::le(r.n.get(), thirty_six.get());
}

bool is_member(NumberSet set, const Result& r) {
    return pyglue::check_status(PySet_Contains(r.sets->of(set), r.n.get())) == 1;
}

bool operator!=(const Result& a, const Result& b) { return pyglue::ne(a.n.get(), b.n.get()); }

}  // namespace varnel::host
