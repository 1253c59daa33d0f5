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

TEST(WorkerThreadsTest, AFailingShareOfTheCallerWaitsForTheOthers) {
    // A share that throws ends the program on any thread but the caller's, as with plain
    // threads; the caller's exception comes out once the others are done with the job.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> finished{0};
    auto work = [&] {
        if (std::this_thread::get_id() == caller) {
            throw std::runtime_error("share failed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished.fetch_add(1);
    };
    EXPECT_THROW(runOnThreads(3, work), std::runtime_error);
    EXPECT_EQ(2, finished.load()) << "the others had finished when the error came out";
    Shares after(500);
    runOnThreads(3, after);
    EXPECT_TRUE(after.eachOnce()) << "the threads take the next job";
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
