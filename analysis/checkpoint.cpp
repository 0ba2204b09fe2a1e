/*
 * Runs Python's signal handlers on the calling thread and polls the stop token on a helper thread,
 * told apart by whether caller_ is null.
 */
#include "analysis/checkpoint.hpp"

#include <utility>

#include "pyglue/error.hpp"

namespace varnel::analysis {

Checkpoint::Checkpoint(pyglue::ReleasedGil& caller) : caller_(&caller), due_(Clock::now() + LOOK_EVERY) {}

Checkpoint::Checkpoint(std::stop_token stop) : stop_(std::move(stop)) {}

void Checkpoint::look() {
    if (caller_ == nullptr) {
        if (stop_.stop_requested()) throw StopRequested{};
        return;
    }
    if (Clock::now() >= due_) run_signal_handlers();
}

void Checkpoint::run_signal_handlers() {
    caller_->with_gil([] { pyglue::check_status(PyErr_CheckSignals()); });
    // Counted from the handlers' return, so a slow handler does not make the next look due at
    // once.
    due_ = Clock::now() + LOOK_EVERY;
}

}  // namespace varnel::analysis
