// Tests of the scene's bump allocator: pieces are aligned, apart and lasting, however many.
#include "scene/object_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

TEST(ObjectArenaTest, PiecesAreAlignedApartAndKeepWhatWasWritten) {
    // Sizes and alignments mixed so that pieces straddle the ends of blocks, and pieces larger
    // than any block, over many blocks.
    struct Case {
        const char* name;
        std::size_t size, align;
    };
    const Case cases[] = {
        {"odd bytes", 3, 1}, {"a face", 40, 8},    {"wider alignment", 24, 16},
        {"one word", 8, 8},  {"a page", 4096, 16}, {"beyond a block", 3 << 20, 16},
    };
    ObjectArena arena;
    std::vector<std::pair<unsigned char*, std::size_t>> pieces;
    for (int round = 0; round < 3000; ++round) {
        for (const Case& c : cases) {
            if (c.size > 4096 && round % 1000 != 0) {
                continue;
            }
            SCOPED_TRACE(c.name);
            auto* p = static_cast<unsigned char*>(arena.allocate(c.size, c.align));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % c.align);
            std::memset(p, static_cast<int>(pieces.size() % 251), c.size);
            pieces.emplace_back(p, c.size);
        }
    }
    std::vector<std::pair<unsigned char*, std::size_t>> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        ASSERT_LE(sorted[k - 1].first + sorted[k - 1].second, sorted[k].first) << "overlap";
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto [p, size] = pieces[k];
        const unsigned char expected = static_cast<unsigned char>(k % 251);
        ASSERT_EQ(expected, p[0]) << "piece " << k;
        ASSERT_EQ(expected, p[size - 1]) << "piece " << k;
    }
}

}  // namespace
