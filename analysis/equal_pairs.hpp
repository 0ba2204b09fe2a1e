// Equal neighbouring stakes: a win at the second of a pair steps back to a
// stake as large, so it stays in its phi and joins the two steps into a path.
// Both ways of solving rising stakes (one room, or four in lanes) take the
// same steps of a phi as that path, so that their figures agree to the bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnel::analysis {

// The second step of each pair of equal neighbouring stakes up to `widest`
// (no wider stake is placed), rising.
inline void list_equal_seconds(const std::vector<std::int64_t>& stake, std::int64_t widest,
                               std::vector<std::size_t>& into) {
    into.clear();
    for (std::size_t k = 1; k < stake.size(); ++k)
        if (stake[k] == stake[k - 1] && stake[k] <= widest) into.push_back(k);
}

// The last step of phi's window lo .. hi that a win staying in the phi leaves
// from (its stake short of the peak), or lo where none does: the path's end.
inline std::size_t path_end_at(const std::vector<std::size_t>& equal_seconds, const std::vector<std::int64_t>& stake,
                               const std::vector<std::int64_t>& before, std::int64_t phi, std::size_t lo,
                               std::size_t hi) {
    std::size_t end = lo;
    for (const std::size_t k : equal_seconds)
        if (k > lo && k <= hi && stake[k] < phi + before[k]) end = k;
    return end;
}

}  // namespace varnel::analysis
