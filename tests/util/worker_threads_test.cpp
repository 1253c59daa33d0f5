// The worker threads: every share of a job done, on as many threads as asked, whoever calls.
#include "util/worker_threads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Claims items [0, count) one at a time and counts each claim.
struct Shares {
    explicit Shares(int items) : done(items) {}
    std::atomic<int> next{0};
    std::vector<std::atomic<int>> done;
    void operator()() {
        for (int k; (k = next.fetch_add(1)) < static_cast<int>(done.size());) {
            done[k].fetch_add(1);
        }
    }
    bool eachOnce() const {
        for (const auto& d : done) {
            if (d.load() != 1) {
                return false;
            }
        }
        return true;
    }
};

TEST(WorkerThreadsTest, RunsEveryShareOnTheThreadsAskedFor) {
    for (const std::size_t count : {1, 2, 5, 9, 5}) {
        SCOPED_TRACE(std::to_string(count) + " threads");
        // Each thread waits until all have arrived, so the job can only end when count threads
        // ran it at once.
        std::mutex lock;
        std::condition_variable arrived;
        std::size_t present = 0;
        std::set<std::thread::id> ids;
        bool together = true;
        auto work = [&] {
            std::unique_lock<std::mutex> held(lock);
            ids.insert(std::this_thread::get_id());
            ++present;
            arrived.notify_all();
            together = arrived.wait_for(held, std::chrono::seconds(20), [&] {
                return present >= count;
            }) && together;
        };
        runOnThreads(count, work);
        EXPECT_TRUE(together);
        EXPECT_EQ(count, ids.size());
        Shares shares(1000);
        runOnThreads(count, shares);
        EXPECT_TRUE(shares.eachOnce());
    }
}

TEST(WorkerThreadsTest, JobsStartedInsideAJobOrBesideOneFinish) {
    // From inside a job (on the parked threads), and from two threads at once.
    std::atomic<int> innerDone{0};
    auto outer = [&] {
        Shares inner(100);
        runOnThreads(3, inner);
        if (inner.eachOnce()) {
            innerDone.fetch_add(1);
        }
    };
    runOnThreads(4, outer);
    EXPECT_EQ(4, innerDone.load());

    Shares a(20000), b(20000);
    std::thread other([&] { runOnThreads(6, b); });
    runOnThreads(6, a);
    other.join();
    EXPECT_TRUE(a.eachOnce());
    EXPECT_TRUE(b.eachOnce());
}

// Runs a job on count threads, one of which throws (the caller's share or a worker's), and
// checks that the exception comes out only once the others have finished and that the threads
// then take the next job.
void checkFailingShare(bool callerThrows) {
    constexpr std::size_t count = 3;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> thrown{false};
    std::atomic<int> finished{0};
    auto work = [&] {
        const bool mine = (std::this_thread::get_id() == caller) == callerThrows;
        if (mine && !thrown.exchange(true)) {
            throw std::runtime_error("share failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished.fetch_add(1);
    };
    try {
        runOnThreads(count, work);
        ADD_FAILURE() << "the exception did not reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("share failed", error.what());
    }
    EXPECT_TRUE(thrown.load());
    EXPECT_EQ(static_cast<int>(count) - 1, finished.load())
        << "the others had finished when the error came out";
    Shares after(500);
    runOnThreads(count, after);
    EXPECT_TRUE(after.eachOnce()) << "the threads take the next job";
}

TEST(WorkerThreadsTest, AnExceptionOnAnyThreadReachesTheCallerOnceTheOthersFinish) {
    for (const bool callerThrows : {true, false}) {
        SCOPED_TRACE(callerThrows ? "the caller's share throws" : "a worker's share throws");
        // On the parked threads, then on threads of the job's own (the parked ones are taken by
        // the job around it).
        checkFailingShare(callerThrows);
        const std::thread::id caller = std::this_thread::get_id();
        auto outer = [&] {
            if (std::this_thread::get_id() == caller) {
                checkFailingShare(callerThrows);
            }
        };
        runOnThreads(2, outer);
    }
}

TEST(WorkerThreadsTest, OnlyOneOfSeveralExceptionsComesOut) {
    std::atomic<int> started{0};
    auto work = [&] {
        started.fetch_add(1);
        throw std::runtime_error("every share fails");
    };
    EXPECT_THROW(runOnThreads(4, work), std::runtime_error);
    EXPECT_EQ(4, started.load());
    // A chunked loop keeps going past a failing chunk and hands the exception on.
    std::vector<std::atomic<int>> seen(40);
    EXPECT_THROW(forEachChunkOnThreads(seen.size(), 3,
                                       [&](std::size_t k, std::size_t from, std::size_t to) {
                                           for (std::size_t i = from; i < to; ++i) {
                                               seen[i].fetch_add(1);
                                           }
                                           if (k == 2) {
                                               throw std::out_of_range("chunk 2");
                                           }
                                       }),
                 std::out_of_range);
    for (const auto& s : seen) {
        EXPECT_EQ(1, s.load());
    }
}

TEST(WorkerThreadsTest, AForkedChildRunsJobsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer does not start threads after a fork";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer does not start threads after a fork";
#endif
#endif
    Shares before(100);
    runOnThreads(4, before);
    ASSERT_TRUE(before.eachOnce());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Shares shares(1000);
        runOnThreads(4, shares);
        ::_exit(shares.eachOnce() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

TEST(WorkerThreadsTest, AChosenThreadCountHoldsUntilItIsCleared) {
    const std::size_t hardware = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(workerThreadCount(), hardware);
    setWorkerThreadCount(1);
    EXPECT_EQ(workerThreadCount(), 1u);
    setWorkerThreadCount(hardware + 3);
    EXPECT_EQ(workerThreadCount(), hardware + 3);
    setWorkerThreadCount(0);
    EXPECT_EQ(workerThreadCount(), hardware);
}
