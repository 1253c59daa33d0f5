// What the two query probes share: their command line, the threaded loop over the rays and
// the timing of passes, so that orv's query and Embree's are measured the same way.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace probe {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Arguments {
    const char* scene = nullptr;
    int width = 0;
    int threads = 1;
};

/// Reads "SCENE WIDTH [THREADS]"; prints the usage and returns false when they are missing.
inline bool parseArguments(int argc, char** argv, const char* sceneKind, Arguments& args) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s %s width [threads]\n", argv[0], sceneKind);
        return false;
    }
    args.scene = argv[1];
    args.width = std::atoi(argv[2]);
    args.threads =
        argc > 3 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
    args.threads = std::max(args.threads, 1);
    return true;
}

/// Runs work() on the given number of threads, this one among them, and waits for all.
template <typename Work>
void runOnThreadPool(int threads, Work& work) {
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        pool.emplace_back(std::ref(work));
    }
    work();
    for (auto& t : pool) {
        t.join();
    }
}

/// Runs test(k) for every ray k on the given number of threads, chunks of rays claimed one
/// at a time; each thread gets its own test from makeTest(). Returns how many tests hit, so
/// that the work cannot be optimised away.
template <typename MakeTest>
size_t countHits(size_t rays, int threads, MakeTest makeTest) {
    constexpr size_t Chunk = 1024;
    std::atomic<size_t> next{0};
    std::atomic<size_t> hits{0};
    auto work = [&]() {
        auto test = makeTest();
        size_t mine = 0;
        for (;;) {
            const size_t begin = next.fetch_add(Chunk);
            if (begin >= rays) {
                break;
            }
            const size_t end = std::min(rays, begin + Chunk);
            for (size_t k = begin; k < end; ++k) {
                mine += test(k) ? 1 : 0;
            }
        }
        hits += mine;
    };
    runOnThreadPool(threads, work);
    return hits;
}

/// Times passes over all rays with one thread and with the given count, repeating short
/// passes until a second has gone by, and prints the best pass of each.
template <typename Pass>
void reportPasses(size_t rays, int threads, Pass pass) {
    std::vector<int> counts = {1};
    if (threads > 1) {
        counts.push_back(threads);
    }
    for (int n : counts) {
        double best = 1e300;
        size_t hits = 0;
        const auto total = Clock::now();
        do {
            const auto start = Clock::now();
            hits = pass(n);
            best = std::min(best, secondsSince(start));
        } while (secondsSince(total) < 1.0);
        std::printf("threads %d seconds %.4f queries_per_second %.0f hits %zu\n", n, best,
                    static_cast<double>(rays) / best, hits);
    }
}

}  // namespace probe
