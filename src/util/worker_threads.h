// Running one piece of work on several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

/// Runs work on count threads, this one among them, and returns when all have finished. work
/// picks its own share until none is left, so when the system grants fewer threads the ones
/// running simply do more; with count below 2 this thread does it all.
template <typename Work>
void runOnThreads(std::size_t count, Work& work) {
    std::vector<std::thread> pool;
    if (count > 1) {
        pool.reserve(count - 1);
    }
    for (std::size_t t = 1; t < count; ++t) {
        try {
            pool.emplace_back(std::ref(work));
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : pool) {
        t.join();
    }
}
