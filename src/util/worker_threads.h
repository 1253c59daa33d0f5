// Running one piece of work on several threads at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

/// Keeps the first exception that any of a job's threads reports, to be thrown again on the
/// thread that started the job once all of them are done.
class FirstFailure {
public:
    /// Keeps the exception being handled unless one was kept before.
    void keepCurrent() {
        std::lock_guard<std::mutex> guard(lock);
        if (!failure) {
            failure = std::current_exception();
        }
    }
    /// Throws the kept exception, if any, and forgets it.
    void rethrow() {
        std::exception_ptr kept;
        {
            std::lock_guard<std::mutex> guard(lock);
            kept.swap(failure);
        }
        if (kept) {
            std::rethrow_exception(kept);
        }
    }

private:
    std::mutex lock;
    std::exception_ptr failure;
};

/// Runs job on count threads, this one and count - 1 of the process's parked threads, and
/// returns when all have finished. The parked threads are made on first need and then wait
/// for the next job, so that the loading, the preparation and the render of one run share
/// them instead of each starting threads of its own. Returns false, having run nothing, when
/// another job holds them or this is one of them. When the job throws on any of the threads,
/// the others still finish their part and the first exception is thrown again here.
bool runOnParkedThreads(std::size_t count, const std::function<void()>& job);

/// How many threads the preparation of a scene may use: every hardware thread (at least one)
/// unless the program has chosen another number with setWorkerThreadCount.
std::size_t workerThreadCount();

/// Sets that number for the rest of the process (0 goes back to every hardware thread). orv
/// sets it from the render's thread count before it reads a scene, so that a run on one
/// thread prepares on one as well.
void setWorkerThreadCount(std::size_t count);

/// Runs work on count threads, this one among them, and returns when all have finished. work
/// picks its own share until none is left, so when the system grants fewer threads the ones
/// running simply do more; with count below 2 this thread does it all. An exception thrown by
/// work on any thread does not stop the others: once all are done, the first one is thrown
/// again here.
template <typename Work>
void runOnThreads(std::size_t count, Work& work) {
    if (count < 2) {
        work();
        return;
    }
    if (runOnParkedThreads(count, [&work] { work(); })) {
        return;
    }
    // The parked threads are busy (or this is one of them): threads of this job's own.
    FirstFailure failure;
    auto guarded = [&work, &failure] {
        try {
            work();
        } catch (...) {
            failure.keepCurrent();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(count - 1);
    for (std::size_t t = 1; t < count; ++t) {
        try {
            pool.emplace_back(guarded);
        } catch (const std::system_error&) {
            break;
        }
    }
    guarded();
    for (std::thread& t : pool) {
        t.join();
    }
    failure.rethrow();
}

/// Calls work(k) once for every k below count, on up to workerThreadCount() threads, each
/// taking the next k when it has finished one.
template <typename Work>
void forEachOnThreads(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            work(k);
        }
    };
    runOnThreads(std::min(count, workerThreadCount()), run);
}

/// How many stretches of chunk items (the last maybe shorter) cover count items.
inline std::size_t chunkCount(std::size_t count, std::size_t chunk) {
    return (count + chunk - 1) / chunk;
}

/// Calls work(k, from, to) for every stretch [from, to) of chunk items of [0, count), the k-th
/// stretch starting at k chunk, on the worker threads as forEachOnThreads does.
template <typename Work>
void forEachChunkOnThreads(std::size_t count, std::size_t chunk, Work work) {
    forEachOnThreads(chunkCount(count, chunk),
                     [&](std::size_t k) { work(k, k * chunk, std::min(count, (k + 1) * chunk)); });
}

/// Folds the stretch [begin, end) into total in chunks of chunk items on the worker threads:
/// fold(from, to, part) folds one chunk into a part of its own, and the parts are then added
/// to total in chunk order (total.add(part)), so the result is the one a single pass gives
/// whenever adding parts is exact (counts, and boxes as minima and maxima).
template <typename Total, typename Fold>
void foldInChunks(std::uint32_t begin, std::uint32_t end, std::uint32_t chunk, Total& total,
                  Fold fold) {
    std::vector<Total> parts(chunkCount(end - begin, chunk));
    forEachChunkOnThreads(end - begin, chunk, [&](std::size_t k, std::size_t from, std::size_t to) {
        fold(begin + static_cast<std::uint32_t>(from), begin + static_cast<std::uint32_t>(to),
             parts[k]);
    });
    for (const Total& part : parts) {
        total.add(part);
    }
}
