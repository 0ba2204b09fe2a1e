/*
 * Splits an index range into contiguous parts and runs them at once, the first on the calling
 * thread and the others on helpers. Each helper stores its exception in a slot of its own and then
 * lowers a shared count under the mutex, while the caller waits on that count. The slots are read
 * only after the helpers are joined.
 */
#include "analysis/parallel_parts.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pyglue/released_gil.hpp"

namespace varnel::analysis {

void run_in_parts(std::size_t count, unsigned parts, const Part& part) {
    parts = std::max(parts, 1u);
    // The first count % parts ranges take one index more: 10 in 3 parts start at 0, 4 and 7, and
    // end at 10.
    const auto start_of = [&](unsigned p) { return count / parts * p + std::min<std::size_t>(p, count % parts); };
    std::vector<std::exception_ptr> failures(parts);
    std::mutex mutex;
    std::condition_variable finished;
    unsigned helpers_running = parts - 1;

    pyglue::ReleasedGil gil;
    Checkpoint caller(gil);
    {
        // Declared last: leaving the scope, by a throw too, asks the helpers
        // to stop and joins them before anything they use is gone.
        std::vector<std::jthread> helpers;
        helpers.reserve(parts - 1);
        for (unsigned p = 1; p < parts; ++p) {
            helpers.emplace_back([&, p](std::stop_token stop) {
                Checkpoint own(std::move(stop));
                try {
                    part(start_of(p), start_of(p + 1), own);
                } catch (...) {
                    failures[p] = std::current_exception();
                }
                const std::lock_guard lock(mutex);
                --helpers_running;
                finished.notify_one();
            });
        }
        part(start_of(0), start_of(1), caller);

        // The helpers' parts may take longer: Ctrl-C still acts meanwhile.
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, Checkpoint::LOOK_EVERY, [&] { return helpers_running == 0; })) {
            // Unlocked so that a helper can lower the count while the handlers run.
            lock.unlock();
            caller.run_signal_handlers();
            lock.lock();
        }
    }
    // The lowest-numbered failing helper's exception wins.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

unsigned all_cores() { return std::max(std::thread::hardware_concurrency(), 1u); }

unsigned parts_for(std::size_t count, std::size_t least_per_part, unsigned threads) {
    // 1000 items at 300 or more each are worth 3 parts, even with 8 threads.
    const std::size_t worth = std::max<std::size_t>(count / std::max<std::size_t>(least_per_part, 1), 1);
    return static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), worth));
}

}  // namespace varnel::analysis
