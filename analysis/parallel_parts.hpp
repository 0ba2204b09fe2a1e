// Native work over the indices 0..count-1, cut into contiguous parts that
// run at once, each on a thread of its own, with the GIL released.
#pragma once
#include <cstddef>
#include <functional>

#include "analysis/checkpoint.hpp"

namespace varnel::analysis {

// Does one part: the indices [begin, end), looking up at `checkpoint`.
using Part = std::function<void(std::size_t begin, std::size_t end, Checkpoint& checkpoint)>;

// Runs `part` over [0, count) in `parts` contiguous ranges (at least one),
// the first on the calling thread and the others on helper threads, with the
// GIL released throughout; returns once every part is done. Call it holding
// the GIL. An exception of any part, a signal handler's error on the calling
// thread among them, stops the others and is thrown here with the GIL held.
void run_in_parts(std::size_t count, unsigned parts, const Part& part);

// The threads this machine runs at once (at least one).
unsigned all_cores();

// How many parts to cut `count` items into: at most `threads`, and none of
// fewer than `least_per_part` items, whose thread would cost more than it saves.
unsigned parts_for(std::size_t count, std::size_t least_per_part, unsigned threads);

}  // namespace varnel::analysis
