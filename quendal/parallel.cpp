/*
 * Spreads indices over up to one thread per core. Each thread, the caller included, claims the
 * next index from a shared atomic counter until it reaches count. The first exception is kept
 * under a lock and rethrown only after every helper has joined.
 */
#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quendal {

void parallelFor(size_t count, const std::function<void(size_t)>& work) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min(cores, count);
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure)
                    failure = std::current_exception();
                // Pushing the counter to count stops all claiming; indices already running still
                // finish.
                next = count; // the rest is not needed
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one do it all.
    }
    run();
    for (std::thread& t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace quendal
