// The process's parked threads.
#include "util/worker_threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace {

// Threads that wait for jobs; made as jobs ask for them and kept for the life of the process.
class ParkedThreads {
public:
    bool run(std::size_t count, const std::function<void()>& work) {
        std::unique_lock<std::mutex> held(taken, std::try_to_lock);
        if (!held.owns_lock()) {
            return false;
        }
        // Should the system grant fewer threads, the ones there take more of the work.
        while (started + 1 < count) {
            try {
                const unsigned long now = generation;
                std::thread thread([this, index = started, now] { park(index, now); });
                thread.detach();
                ++started;
            } catch (const std::system_error&) {
                break;
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            job = &work;
            wanted = std::min(count - 1, started);
            running = wanted;
            ++generation;
        }
        wake.notify_all();
        // The others finish with the job before it may go, even when a part of it throws.
        try {
            work();
        } catch (...) {
            failure.keepCurrent();
        }
        {
            std::unique_lock<std::mutex> guard(lock);
            finished.wait(guard, [this] { return running == 0; });
            job = nullptr;
        }
        failure.rethrow();
        return true;
    }

private:
    // A thread's loop; it waits for the job after the one that was last when it was made.
    void park(std::size_t index, unsigned long seen) {
        onParkedThread = true;
        for (;;) {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return generation != seen; });
            seen = generation;
            if (index >= wanted) {
                continue;
            }
            const std::function<void()>* work = job;
            guard.unlock();
            try {
                (*work)();
            } catch (...) {
                failure.keepCurrent();
            }
            guard.lock();
            if (--running == 0) {
                finished.notify_one();
            }
        }
    }

public:
    static thread_local bool onParkedThread;

private:
    // Held by the caller of a job for as long as it runs.
    std::mutex taken;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    // Threads made so far; changed only by the caller holding taken.
    std::size_t started = 0;
    // Counts the jobs; guarded by lock, like the three after it.
    unsigned long generation = 0;
    std::size_t wanted = 0;
    std::size_t running = 0;
    const std::function<void()>* job = nullptr;
    // The current job's first exception; empty between jobs.
    FirstFailure failure;
};

thread_local bool ParkedThreads::onParkedThread = false;

// Never destroyed: its threads wait to the end of the process. A child made by fork has none
// of them and starts a set of its own.
ParkedThreads* parked = nullptr;
std::once_flag made;

void forgetInChild() { parked = new ParkedThreads(); }

// 0 until the program chooses a number.
std::atomic<std::size_t> chosenThreads{0};

}  // namespace

bool runOnParkedThreads(std::size_t count, const std::function<void()>& job) {
    if (ParkedThreads::onParkedThread) {
        return false;
    }
    std::call_once(made, [] {
        parked = new ParkedThreads();
        pthread_atfork(nullptr, nullptr, forgetInChild);
    });
    return parked->run(count, job);
}

std::size_t workerThreadCount() {
    const std::size_t chosen = chosenThreads.load(std::memory_order_relaxed);
    if (chosen > 0) {
        return chosen;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void setWorkerThreadCount(std::size_t count) {
    chosenThreads.store(count, std::memory_order_relaxed);
}
