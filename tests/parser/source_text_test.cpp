// Reading a scene file whole: a large file, read in stretches on several threads, comes out
// byte for byte, as a small one and one read on one thread do.
#include "parser/source_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "util/worker_threads.h"

namespace {

// Bytes that differ from one stretch to the next and within each, with no run that repeats at
// a power of two.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    unsigned state = 12345;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return text;
}

std::string readWhole(const std::string& path, std::size_t threads, std::size_t first) {
    setWorkerThreadCount(threads);
    SourceText source;
    EXPECT_TRUE(source.open(path.c_str()));
    source.readAtLeast(first);
    source.readAll();
    std::string text(source.text());
    setWorkerThreadCount(0);
    return text;
}

TEST(SourceText, ReadsFilesWholeOnOneThreadOrSeveral) {
    const std::string dir = testing_support::makeTempDir();
    // Sizes around the stretch of 1 MiB and the least rest that is read on threads (2 MiB).
    for (const std::size_t size :
         {std::size_t(0), std::size_t(100), (std::size_t(1) << 20) + 5,
          (std::size_t(2) << 20) + (64 << 10), (std::size_t(2) << 20) + (64 << 10) + 1,
          (std::size_t(5) << 20) - 1, (std::size_t(21) << 20) + 7}) {
        SCOPED_TRACE(size);
        const std::string contents = pattern(size);
        const std::string path = dir + "/file" + std::to_string(size);
        testing_support::writeFile(path, contents);
        for (const std::size_t threads : {1, 3, 8}) {
            for (const std::size_t first : {0, 80, 1 << 20}) {
                const std::string text = readWhole(path, threads, first);
                ASSERT_EQ(text.size(), contents.size()) << threads << " threads";
                EXPECT_TRUE(text == contents) << threads << " threads, " << first << " first";
            }
        }
    }
}

}  // namespace
