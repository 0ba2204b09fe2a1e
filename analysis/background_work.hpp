// Native work on worker threads while the interpreter breathes: the calling
// thread lets go of the GIL, and takes it back only to look at signals and to
// report progress, every few tens of milliseconds. A signal handler or a
// progress callback that raises stops the workers, and its error is what the
// caller sees. One BackgroundWork covers a whole call of the module: its time
// budget counts from its making, across every run, and a run after the work
// was cancelled or timed out stops at its first look.
#pragma once
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pyglue/error.hpp"
#include "pyglue/released_gil.hpp"

namespace varnel::analysis {

// Thrown by work that saw its cancellation (Ctrl-C, the time budget, or
// another part failed): the run ends quietly, and the caller learns why from
// the pending error or from timed_out().
struct WorkCancelled {};

class BackgroundWork {
public:
    // `progress` is a callable taking (done_fraction, seconds_left), or nullptr.
    explicit BackgroundWork(PyObject* progress) : progress_(progress), start_(std::chrono::steady_clock::now()) {}

    // The workers look at this between pieces of work and stop when it is set.
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // For work deep in a loop: throws WorkCancelled once the work is cancelled.
    void stop_if_cancelled() const {
        if (cancelled()) throw WorkCancelled{};
    }

    // Work still running this long after the BackgroundWork was made is
    // stopped, and `run` returns with timed_out() set: what the workers made
    // is then incomplete.
    void set_time_budget(double seconds) { budget_ = std::chrono::duration<double>(seconds); }
    bool timed_out() const { return timed_out_; }

    // How much work the whole job holds, and how much is done, in any unit.
    void set_total(double total) { total_ = total; }
    void add_done(double done) {
        double now = done_.load(std::memory_order_relaxed);
        while (!done_.compare_exchange_weak(now, now + done, std::memory_order_relaxed)) {
        }
    }

    // Runs task(worker) for worker = 0 .. threads-1, each on its own thread.
    // Throws pyglue::PyErrOccurred when a signal handler or the progress
    // callback raised; rethrows what a task threw, but WorkCancelled.
    template <class Task>
    void run(unsigned threads, Task&& task) {
        std::mutex mutex;
        std::condition_variable finished;
        unsigned running = threads;
        std::exception_ptr failure;
        std::vector<std::thread> pool;
        const auto start = start_;
        auto next_report = std::max(start + FIRST_REPORT, std::chrono::steady_clock::now());

        std::optional<pyglue::ReleasedGil> gil(std::in_place);
        try {
            for (unsigned worker = 0; worker < threads; ++worker) {
                pool.emplace_back([&, worker] {
                    try {
                        task(worker);
                    } catch (const WorkCancelled&) {
                        // The cancellation is told by the pending error or by timed_out().
                    } catch (...) {
                        cancelled_ = true;
                        const std::lock_guard lock(mutex);
                        if (!failure) failure = std::current_exception();
                    }
                    const std::lock_guard lock(mutex);
                    --running;
                    finished.notify_all();
                });
            }
        } catch (...) {
            // A thread that could not start: the others stop, and the error stands.
            cancelled_ = true;
            const std::lock_guard lock(mutex);
            running -= threads - static_cast<unsigned>(pool.size());
            if (!failure) failure = std::current_exception();
        }

        bool python_error = false;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (finished.wait_for(lock, POLL, [&] { return running == 0; })) break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (budget_ && now - start > *budget_) {
                timed_out_ = true;
                cancelled_ = true;
                continue;  // the workers see it and end
            }
            bool stop = false;
            gil->with_gil([&] {
                stop = PyErr_CheckSignals() < 0;
                if (!stop && progress_ != nullptr && now >= next_report) {
                    next_report = now + REPORT_EVERY;
                    stop = !report(std::chrono::duration<double>(now - start).count());
                }
            });
            if (stop) {
                python_error = true;
                cancelled_ = true;
                break;
            }
        }
        for (std::thread& t : pool) t.join();
        gil.reset();
        if (python_error) throw pyglue::PyErrOccurred{};
        if (failure) std::rethrow_exception(failure);
    }

private:
    static constexpr std::chrono::milliseconds POLL{20};
    static constexpr std::chrono::milliseconds FIRST_REPORT{300};
    static constexpr std::chrono::milliseconds REPORT_EVERY{250};

    // progress(fraction, seconds_left); false when it raised.
    bool report(double elapsed) {
        const double fraction = total_ > 0 ? std::min(1.0, done_.load() / total_) : 0.0;
        const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : -1.0;
        const pyglue::Ref result = pyglue::Ref::steal(PyObject_CallFunction(progress_, "dd", fraction, left));
        return result.get() != nullptr;
    }

    PyObject* progress_;
    std::optional<std::chrono::duration<double>> budget_;
    bool timed_out_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<double> done_{0};
    double total_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// Both cores, or what the machine has.
inline unsigned worker_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (n > 2 ? 2 : n);
}

}  // namespace varnel::analysis
