// The partition on threads arranges a range exactly as std::partition does, whatever the share
// and the spread of the elements that go first, wherever the range and its chunks begin.
#include "util/parallel_partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/seed.h"

namespace {

TEST(ParallelPartition, ArrangesAsStdPartition) {
    const std::uint64_t seed = testing_support::testSeed(7);
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    setWorkerThreadCount(6);
    struct Case {
        std::size_t size, begin, end, chunk;
        double share;    // of the elements that hold, where they are spread evenly
        bool clustered;  // whether they come in long runs instead
    };
    const Case cases[] = {
        {1000, 0, 1000, 64, 0.5, false},
        {1000, 0, 1000, 64, 0.0, false},
        {1000, 0, 1000, 64, 1.0, false},
        {1000, 17, 983, 64, 0.3, false},
        {5000, 3, 5000, 100, 0.9, false},
        {5000, 0, 4999, 7, 0.1, false},
        {20000, 100, 19000, 1024, 0.5, true},
        {20000, 0, 20000, 4096, 0.05, true},
        {65536, 0, 65536, 16384, 0.5, false},
        {100001, 1, 100001, 16384, 0.7, true},
        {7, 0, 7, 2, 0.5, false},
        {1, 0, 1, 1, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        SCOPED_TRACE(c.begin);
        std::vector<int> values(c.size);
        std::bernoulli_distribution holds(c.share);
        bool run = holds(random);
        for (std::size_t i = 0; i < c.size; ++i) {
            if (c.clustered && i % 300 == 0) {
                run = holds(random);
            }
            const bool h = c.clustered ? run : holds(random);
            // Odd values hold; every value is different, so the order shows.
            values[i] = static_cast<int>(2 * i + (h ? 1 : 0));
        }
        std::vector<int> expected = values;
        const auto pred = [](int v) { return v % 2 != 0; };
        const std::size_t expectedMid = static_cast<std::size_t>(
            std::partition(expected.begin() + c.begin, expected.begin() + c.end, pred) -
            expected.begin());
        const std::size_t mid = partitionOnThreads(values.data(), c.begin, c.end, c.chunk, pred);
        EXPECT_EQ(mid, expectedMid);
        EXPECT_TRUE(values == expected);
    }
    setWorkerThreadCount(0);
}

}  // namespace
