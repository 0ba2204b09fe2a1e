// How much memory this machine has: the bound for work whose results must
// all be held at once.
#pragma once
#include <cstdint>

namespace varnel::analysis {

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t physical_memory_bytes();

}  // namespace varnel::analysis
