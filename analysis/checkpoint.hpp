// Where long native work, run without the GIL, looks up now and then. On the
// calling thread a look takes the GIL back, at least every LOOK_EVERY, to run
// the signal handlers (Ctrl-C among them); on a helper thread it asks whether
// the caller wants the helpers to stop.
#pragma once
#include <chrono>
#include <cstdint>
#include <stop_token>

#include "pyglue/released_gil.hpp"

namespace varnel::analysis {

// Thrown on a helper thread that the caller asked to stop.
struct StopRequested {};

class Checkpoint {
public:
    // Well under the 100 ms in which a person expects Ctrl-C to act.
    static constexpr std::chrono::milliseconds LOOK_EVERY{20};
    // A step is a spin or a session (at most a few microseconds): reading the
    // clock every 256 of them costs nothing that shows.
    static constexpr std::uint32_t STEPS_PER_LOOK = 256;

    // On the thread that released the GIL.
    explicit Checkpoint(pyglue::ReleasedGil& caller);
    // On a helper thread.
    explicit Checkpoint(std::stop_token stop);

    // One step of work done.
    void step() {
        if (++steps_ % STEPS_PER_LOOK == 0) look();
    }

    // On the calling thread: the signal handlers run when LOOK_EVERY has
    // passed since they last did, and an error they raise throws
    // pyglue::PyErrOccurred. On a helper: throws StopRequested once asked to stop.
    void look();

    // On the calling thread: the signal handlers run now.
    void run_signal_handlers();

private:
    using Clock = std::chrono::steady_clock;

    pyglue::ReleasedGil* caller_ = nullptr;
    std::stop_token stop_;
    Clock::time_point due_{};
    std::uint32_t steps_ = 0;
};

}  // namespace varnel::analysis
