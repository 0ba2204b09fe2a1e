// A row of visits, one per member of a block's group, added to the members'
// sums: the most frequent work of a falling block but its solve, so it runs
// four to a register where the processor has AVX2.
#pragma once
#include <cstddef>

namespace varnel::analysis {

// sum[j] += v[j] for j < count; returns how many v[j] are not 0 (the states met).
std::size_t add_row_visits(double* sum, const double* v, std::size_t count);

}  // namespace varnel::analysis
