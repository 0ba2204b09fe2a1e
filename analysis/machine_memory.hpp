// How much memory this machine can give now: the bound for work whose
// results must all be held at once.
#pragma once
#include <cstdint>

namespace varnel::analysis {

// The memory available to a new allocation without swapping, in bytes: what
// the system counts as available (free memory and caches it can drop), not
// its total. 0 when the system does not say.
std::uint64_t available_memory_bytes();

}  // namespace varnel::analysis
