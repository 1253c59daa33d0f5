// Tests of the BMP writer: the byte layout, atomic replacement, failures and special files.
#include "image/bmp_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

// Puts four bytes together, low byte first, as BMP numbers are stored: a width of 1001 is e9 03 00
// 00, and 0xe9 + 0x03 * 256 gives 1001. Each char goes through unsigned char first, because a
// signed char of 0x80 or more would otherwise fill the upper bits with ones. There is no bounds
// check, so a test asserts the file size before it reads numbers.
uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The two bytes are widened to int before the shift, so the high byte is not lost; the outer cast
// narrows the result again.
uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 static_cast<unsigned char>(s[at + 1]) << 8);
}

// Without the cast a stored 255 would compare as -1 where char is signed.
unsigned char byteAt(const std::string& s, size_t at) { return static_cast<unsigned char>(s[at]); }

// An older file at path, readable and writable by its owner and readable by its group, for
// the tests of replacing a picture.
void writeOlderFile(const std::string& path, const std::string& contents) {
    writeFile(path, contents);
    // 0640 differs from the 0644 that a new file gets under umask 022, so a test can tell kept
    // permissions from fresh ones. A failed ASSERT only leaves this helper, hence the
    // ASSERT_NO_FATAL_FAILURE around its calls.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
}

// Runs write() in a child process whose files may grow to at most 1000 bytes (a longer write
// fails with EFBIG instead of a signal) and returns the child's exit status, -1 if it did not
// exit normally.
template <typename Write>
int exitStatusUnderFileLimit(Write write) {
    // The size limit and the ignored signal take effect in the child alone, so later tests can
    // still write large files.
    const pid_t child = ::fork();
    // The child ends with _exit, so it neither carries on with the remaining tests nor flushes
    // output buffers copied from the parent. The value of write() becomes the exit status, of
    // which only the low 8 bits survive.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 1000 bytes.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write());
    }
    int status = 0;
    // The order of the tests matters: after a failed fork child is -1, and waitpid(-1) would wait
    // for any child at all.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

/// A buffer whose pixel (i, j) is (i, j, 100 + i + j), so every byte tells where it came from.
std::vector<unsigned char> labelled(int width, int height) {
    // Rows follow each other without fill bytes, 3 * width bytes each. Labels wrap at 256, so
    // column 1000 is stored as 232. With height 0 the vector is empty and its data() may be null.
    std::vector<unsigned char> data;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            data.push_back(static_cast<unsigned char>(i));
            data.push_back(static_cast<unsigned char>(j));
            data.push_back(static_cast<unsigned char>(100 + i + j));
        }
    }
    return data;
}

// The names in a folder, subfolders included, in whatever order readdir gives them; a comparison
// with more than one name has to sort first. A folder that cannot be opened looks the same as an
// empty one.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(d);
    return names;
}

// Checks each header field and each pixel byte for sizes that need 0, 1, 2 and 3 fill bytes per
// row. The sizes are small enough that no label wraps, so the pixel checks can compare plain ints.
TEST(BmpWriterTest, Layout) {
    struct Case {
        const char* name;
        int width, height;
        size_t rowSize;
    };
    // The row size is 3 * width rounded up to a multiple of 4: width 5 has 15 bytes and takes 16,
    // width 4 has exactly 12. Height 0 still has a row size, 24 for width 7, but the file is the
    // 54-byte header alone.
    const Case cases[] = {
        {"1 x 1", 1, 1, 4},    {"width 2", 2, 3, 8},  {"width 3", 3, 2, 12},
        {"width 4", 4, 2, 12}, {"width 5", 5, 1, 16}, {"height 0", 7, 0, 24},
    };
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> data = labelled(c.width, c.height);
        const std::string path =
            dir + "/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".bmp";
        ASSERT_EQ(0, writeBmpFile(path.c_str(), c.width, c.height, data.data()));
        const std::string file = readFile(path);
        const size_t size = 54 + c.rowSize * c.height;
        // An ASSERT, because the reads below index the string without checking its length.
        ASSERT_EQ(size, file.size());
        EXPECT_EQ(c.rowSize, bmpRowSize(c.width));

        EXPECT_EQ('B', file[0]);
        EXPECT_EQ('M', file[1]);
        EXPECT_EQ(size, le32(file, 2));
        EXPECT_EQ(0, le16(file, 6));
        EXPECT_EQ(0, le16(file, 8));
        EXPECT_EQ(54u, le32(file, 10));
        EXPECT_EQ(40u, le32(file, 14));
        EXPECT_EQ(uint32_t(c.width), le32(file, 18));
        // A positive height means that the bottom row comes first in the file, so row 0 of the
        // buffer is the bottom of the picture.
        EXPECT_EQ(uint32_t(c.height), le32(file, 22));
        EXPECT_EQ(1, le16(file, 26));
        EXPECT_EQ(24, le16(file, 28));
        EXPECT_EQ(0u, le32(file, 30));
        // The pixel data size may stay 0 because the picture is uncompressed.
        EXPECT_EQ(0u, le32(file, 34));
        EXPECT_EQ(2834u, le32(file, 38));
        EXPECT_EQ(2834u, le32(file, 42));
        EXPECT_EQ(0u, le32(file, 46));
        EXPECT_EQ(0u, le32(file, 50));

        // Row 0 of the buffer comes first; each pixel is stored blue, green, red.
        for (int j = 0; j < c.height; ++j) {
            for (int i = 0; i < c.width; ++i) {
                // For width 5, pixel (4, 0) is at 54 + 12 = 66: bytes 104, 0, 4, followed by one
                // fill byte at 69.
                const size_t at = 54 + c.rowSize * j + 3 * i;
                EXPECT_EQ(100 + i + j, byteAt(file, at)) << i << "," << j;
                EXPECT_EQ(j, byteAt(file, at + 1)) << i << "," << j;
                EXPECT_EQ(i, byteAt(file, at + 2)) << i << "," << j;
            }
        }
    }
}

// Laying out the rows with layOutBmpRow and passing them to writeBmpRows must give the same bytes
// as handing the plain buffer to writeBmpFile.
TEST(BmpWriterTest, RowsLaidOutAheadGiveTheSameFile) {
    struct Case {
        const char* name;
        int width, height;
    };
    // The last image is written from the buffer in more than one piece, the last one partial.
    const Case cases[] = {
        {"1 x 1", 1, 1}, {"fill bytes", 5, 3}, {"height 0", 7, 0}, {"large", 1001, 400}};
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> data = labelled(c.width, c.height);
        const size_t rowSize = bmpRowSize(c.width);
        // Laid out over stale bytes, which the fill bytes must not keep.
        std::vector<unsigned char> rows(rowSize * c.height, 0xaa);
        // The two strides differ: the source advances by 3 * width, the target by the padded row
        // size. For width 1001 that is 3003 against 3004.
        for (int j = 0; j < c.height; ++j) {
            layOutBmpRow(data.data() + 3 * static_cast<size_t>(c.width) * j, c.width,
                         rows.data() + rowSize * j);
        }
        const std::string plain = dir + "/plain.bmp";
        const std::string ahead = dir + "/ahead.bmp";
        ASSERT_EQ(0, writeBmpFile(plain.c_str(), c.width, c.height, data.data()));
        ASSERT_EQ(0, writeBmpRows(ahead.c_str(), c.width, c.height, rows.data()));
        const std::string file = readFile(plain);
        EXPECT_EQ(file, readFile(ahead));
        ASSERT_EQ(54 + rowSize * c.height, file.size());
        // Equal files could share the same mistake, so the end of the file is also checked against
        // the labels. In the large case the last pixel is (1000, 399) and its blue byte is 1499
        // modulo 256, which is 219. Height 0 has no last pixel.
        if (c.height > 0) {
            // The last pixel of the top row, then the row's fill bytes.
            const int i = c.width - 1, j = c.height - 1;
            const size_t at = 54 + rowSize * j + 3 * i;
            EXPECT_EQ(static_cast<unsigned char>(100 + i + j), byteAt(file, at));
            EXPECT_EQ(static_cast<unsigned char>(j), byteAt(file, at + 1));
            EXPECT_EQ(static_cast<unsigned char>(i), byteAt(file, at + 2));
            // Runs to the end of the file; each width used here leaves exactly one fill byte.
            for (size_t k = at + 3; k < 54 + rowSize * c.height; ++k) {
                EXPECT_EQ(0, byteAt(file, k)) << "fill byte " << k;
            }
        }
    }
}

TEST(BmpWriterTest, PureRedIsStoredBlueGreenRed) {
    const std::string path = makeTempDir() + "/red.bmp";
    const unsigned char red[3] = {255, 0, 0};
    ASSERT_EQ(0, writeBmpFile(path.c_str(), 1, 1, red));
    const std::string file = readFile(path);
    // The 54-byte header, three colour bytes and one fill byte.
    ASSERT_EQ(58u, file.size());
    EXPECT_EQ(58u, le32(file, 2));
    EXPECT_EQ(0, byteAt(file, 54));
    EXPECT_EQ(0, byteAt(file, 55));
    EXPECT_EQ(255, byteAt(file, 56));
    EXPECT_EQ(255, red[0]) << "the buffer is not modified";
}

TEST(BmpWriterTest, NeverReadsPastTheImage) {
    // The image ends exactly where an inaccessible page begins: a read of a single byte
    // beyond it, for a fill byte say, would crash the test.
    const long page = ::sysconf(_SC_PAGESIZE);
    void* mem =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mem);
    unsigned char* guard = static_cast<unsigned char*>(mem) + page;
    // mprotect works on whole pages, so the guard has to start on a page boundary; mmap returns
    // such an address and one page further is another.
    ASSERT_EQ(0, ::mprotect(guard, page, PROT_NONE));
    // Width 3 has 9 bytes of pixels in a 12-byte row. A writer that copied 12 bytes from the last
    // row would touch three bytes of the guard page.
    const int width = 3, height = 5;
    // The 45 bytes of the image end right at the guard page.
    unsigned char* image = guard - 3 * width * height;
    std::memset(image, 9, 3 * width * height);
    const std::string path = makeTempDir() + "/edge.bmp";
    EXPECT_EQ(0, writeBmpFile(path.c_str(), width, height, image));
    EXPECT_EQ(54u + 12 * height, readFile(path).size());
    ::munmap(mem, 2 * page);
}

TEST(BmpWriterTest, ReplacesAnExistingFileAndKeepsItsPermissions) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/picture.bmp";
    ASSERT_NO_FATAL_FAILURE(writeOlderFile(path, "an older picture"));
    const std::vector<unsigned char> data = labelled(2, 2);
    ASSERT_EQ(0, writeBmpFile(path.c_str(), 2, 2, data.data()));
    EXPECT_EQ(54u + 16, readFile(path).size());
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The mask drops the file type bits and keeps the permission bits together with setuid, setgid
    // and sticky.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"picture.bmp"}, entries(dir)) << "no temporary left";
}

TEST(BmpWriterTest, NewFileGetsTheUsualPermissions) {
    // The umask belongs to the whole process, so it is set to a known value and put back straight
    // after the write. The check in between is an EXPECT, since a failing ASSERT would return
    // before the old mask is restored.
    const mode_t mask = ::umask(022);
    const std::string dir = makeTempDir();
    const std::string path = dir + "/new.bmp";
    const unsigned char px[3] = {1, 2, 3};
    EXPECT_EQ(0, writeBmpFile(path.c_str(), 1, 1, px));
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // 0666 without the bits of 022.
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST(BmpWriterTest, FailuresLeaveNothingBehind) {
    const unsigned char px[3] = {1, 2, 3};
    const std::string dir = makeTempDir();

    // The writer must fail rather than create the missing folders.
    EXPECT_NE(0, writeBmpFile((dir + "/missing/folder/out.bmp").c_str(), 1, 1, px));
    EXPECT_FALSE(fileExists(dir + "/missing"));

    const std::string folder = dir + "/a-folder";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    EXPECT_NE(0, writeBmpFile(folder.c_str(), 1, 1, px)) << "the target is a folder";
    struct stat st;
    ASSERT_EQ(0, ::stat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A null path or null pixels for a non-empty picture is reported as an error, and no file
    // appears.
    EXPECT_NE(0, writeBmpFile(nullptr, 1, 1, px));
    EXPECT_NE(0, writeBmpFile((dir + "/none.bmp").c_str(), 1, 1, nullptr));
    EXPECT_FALSE(fileExists(dir + "/none.bmp"));
    EXPECT_EQ(std::vector<std::string>{"a-folder"}, entries(dir));
}

TEST(BmpWriterTest, ReadOnlyFolderLeavesTheOldFileUntouched) {
    // Permissions do not bind the superuser, so then the write runs in a child that has given
    // up its privileges.
    const std::string dir = makeTempDir();
    // The child may run under another user id and must still be able to pass through this folder.
    ASSERT_EQ(0, ::chmod(dir.c_str(), 0755));
    const std::string folder = dir + "/locked";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const std::string path = folder + "/kept.bmp";
    writeFile(path, "old contents");
    // The file itself is writable by everyone, so only the folder stands in the way. A writer that
    // fell back to overwriting the file in place would succeed here and lose the old contents.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    // Without write permission on the folder no entry can be created, renamed or removed in it.
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0555));
    const unsigned char px[3] = {1, 2, 3};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because setgid would be refused once the user id is no
        // longer root. Exit status 2 keeps a failed change apart from 3, a reported write failure,
        // and 0, an unexpected success.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        ::_exit(writeBmpFile(path.c_str(), 1, 1, px) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::chmod(folder.c_str(), 0755);
    // Checked after the folder is writable again, so a failure here does not leave a locked folder
    // behind.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(3, WEXITSTATUS(status)) << "the failure is reported";
    EXPECT_EQ("old contents", readFile(path));
    EXPECT_EQ(std::vector<std::string>{"kept.bmp"}, entries(folder));
}

TEST(BmpWriterTest, WriteErrorLeavesTheOldFileUntouched) {
    // A child process whose file size limit stops the write part way: the writer must report
    // the failure, remove its partial file and leave the old picture in place.
    const std::string dir = makeTempDir();
    const std::string path = dir + "/kept.bmp";
    writeFile(path, "old contents");
    // The file would need 54 + 300 * 100 = 30054 bytes, far beyond the limit of 1000.
    const std::vector<unsigned char> data = labelled(100, 100);
    EXPECT_EQ(3, exitStatusUnderFileLimit([&] {
                  return writeBmpFile(path.c_str(), 100, 100, data.data()) == 0 ? 0 : 3;
              }))
        << "the failure is reported";
    EXPECT_EQ("old contents", readFile(path));
    EXPECT_EQ(std::vector<std::string>{"kept.bmp"}, entries(dir));
}

// The rows of a labelled picture laid out for the file.
std::vector<unsigned char> laidOutRows(int width, int height) {
    const std::vector<unsigned char> data = labelled(width, height);
    const size_t rowSize = bmpRowSize(width);
    std::vector<unsigned char> rows(rowSize * static_cast<size_t>(height), 0xaa);
    for (int j = 0; j < height; ++j) {
        layOutBmpRow(data.data() + 3 * static_cast<size_t>(width) * j, width,
                     rows.data() + rowSize * j);
    }
    return rows;
}

// Whatever order rows are marked in, and from whichever thread, the finished file must equal the
// one writeBmpRows makes from the same rows.
TEST(BmpRowWriterTest, RowsWrittenAsTheyAreReadyGiveTheSameFile) {
    enum class Order { Upwards, Downwards, Scattered, Threads, None };
    struct Case {
        const char* name;
        int width, height;
        Order order;
    };
    // 1001 x 700 is more than two chunks of a megabyte, so that rows go out while others are
    // still missing.
    const Case cases[] = {{"1 x 1", 1, 1, Order::Upwards},
                          {"fill bytes", 5, 3, Order::Downwards},
                          {"large, in order", 1001, 700, Order::Upwards},
                          {"large, top first", 1001, 700, Order::Downwards},
                          {"large, scattered", 1001, 700, Order::Scattered},
                          {"large, from eight threads", 1001, 700, Order::Threads},
                          {"large, no row marked", 1001, 700, Order::None},
                          {"height 0", 7, 0, Order::Upwards}};
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> rows = laidOutRows(c.width, c.height);
        const std::string plain = dir + "/plain.bmp";
        const std::string ahead = dir + "/ahead.bmp";
        ASSERT_EQ(0, writeBmpRows(plain.c_str(), c.width, c.height, rows.data()));
        // Each row is put in place just before it is marked, so a row written before it is
        // ready shows as stale bytes.
        const size_t rowSize = bmpRowSize(c.width);
        // Same size as the finished rows, but filled with stale bytes until ready() copies a row
        // in.
        std::vector<unsigned char> staged(rows.size(), 0x55);
        {
            // The block ends the writer's life before the folder is listed, so a temporary left
            // after its destructor would show.
            BmpRowWriter writer(ahead.c_str(), c.width, c.height, staged.data());
            // The copy has to come before the mark, and a row is not touched again after it. Calls
            // from several threads need no lock here, as each call copies a different row.
            auto ready = [&](int j) {
                std::memcpy(staged.data() + rowSize * j, rows.data() + rowSize * j, rowSize);
                writer.rowReady(j);
            };
            switch (c.order) {
                case Order::Upwards:
                    for (int j = 0; j < c.height; ++j) {
                        ready(j);
                    }
                    break;
                case Order::Downwards:
                    for (int j = c.height - 1; j >= 0; --j) {
                        ready(j);
                    }
                    break;
                case Order::Scattered:
                    for (int j = 0; j < c.height; ++j) {
                        // 337 and 700 share no factor, so the steps 0, 337, 674, 311 and so on
                        // reach every row exactly once.
                        ready((j * 337) % c.height);
                    }
                    break;
                case Order::Threads: {
                    std::vector<std::thread> threads;
                    for (int t = 0; t < 8; ++t) {
                        // t is captured by value because the loop changes it while the threads
                        // run. Thread t takes rows t, t + 8, t + 16 and so on, so no row is marked
                        // twice.
                        threads.emplace_back([&, t] {
                            for (int j = t; j < c.height; j += 8) {
                                ready(j);
                            }
                        });
                    }
                    // All rows must be marked before finish() is called, and the threads use
                    // locals of this block.
                    for (std::thread& thread : threads) {
                        thread.join();
                    }
                    break;
                }
                case Order::None:
                    // finish() must write the whole picture without a single mark. The sizes are
                    // equal, so the assignment fills the storage the writer already points to.
                    staged = rows;
                    break;
            }
            ASSERT_EQ(0, writer.finish());
        }
        EXPECT_EQ(readFile(plain), readFile(ahead));
        std::vector<std::string> names = entries(dir);
        // readdir promises no order. Each case replaces the same two files, so there are never
        // more than two names.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::vector<std::string>({"ahead.bmp", "plain.bmp"}), names);
    }
}

// The target changes only in finish(): neither marking rows nor destroying an unfinished writer
// may touch the old file.
TEST(BmpRowWriterTest, NothingIsInPlaceBeforeTheEnd) {
    const std::string dir = makeTempDir();
    const std::string path = dir + "/kept.bmp";
    ASSERT_NO_FATAL_FAILURE(writeOlderFile(path, "old contents"));
    const std::vector<unsigned char> rows = laidOutRows(1001, 700);
    {
        BmpRowWriter writer(path.c_str(), 1001, 700, rows.data());
        // All rows but the last are marked, enough for the writer to have started on its output.
        for (int j = 0; j < 699; ++j) {
            writer.rowReady(j);
        }
        EXPECT_EQ("old contents", readFile(path)) << "replaced only when finished";
    }
    // The writer has been destroyed without finish(), so its destructor must have removed any
    // partial file.
    EXPECT_EQ("old contents", readFile(path)) << "left alone when never finished";
    EXPECT_EQ(std::vector<std::string>{"kept.bmp"}, entries(dir)) << "no partial file left";
    {
        BmpRowWriter writer(path.c_str(), 1001, 700, rows.data());
        // A second writer on the same path succeeds after the abandoned one, again without any row
        // marked.
        ASSERT_EQ(0, writer.finish());
    }
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777) << "the permissions of the file it replaced";
    EXPECT_EQ(54 + bmpRowSize(1001) * 700, readFile(path).size());
}

TEST(BmpRowWriterTest, FailsAsThePlainWriterDoes) {
    const std::vector<unsigned char> rows = laidOutRows(100, 100);
    const std::string dir = makeTempDir();
    const std::string missing = dir + "/missing/out.bmp";
    errno = 0;
    ASSERT_NE(0, writeBmpRows(missing.c_str(), 100, 100, rows.data()));
    // Saved at once, since later calls may overwrite errno.
    const int plainErrno = errno;
    // Neither the constructor nor rowReady() returns an error; a folder that does not exist shows
    // up in finish().
    BmpRowWriter writer(missing.c_str(), 100, 100, rows.data());
    writer.rowReady(0);
    // Cleared again so that the value compared below must have been set by finish() itself.
    errno = 0;
    EXPECT_NE(0, writer.finish());
    EXPECT_EQ(plainErrno, errno);

    // A write cut short by the file size limit, in a child: reported, the old file kept.
    const std::string path = dir + "/kept.bmp";
    writeFile(path, "old contents");
    EXPECT_EQ(3, exitStatusUnderFileLimit([&] {
                  // Built inside the child, after the limit is set. It is destroyed when the
                  // lambda returns, before _exit, which would run no destructors; its partial file
                  // is therefore gone when the folder is listed.
                  BmpRowWriter limited(path.c_str(), 100, 100, rows.data());
                  for (int j = 0; j < 100; ++j) {
                      limited.rowReady(j);
                  }
                  // 0 means the write wrongly succeeded, 3 that it failed with EFBIG, 4 that it
                  // failed with some other error.
                  return limited.finish() == 0 ? 0 : errno == EFBIG ? 3 : 4;
              }))
        << "the failure is reported as too large";
    EXPECT_EQ("old contents", readFile(path));
    EXPECT_EQ(std::vector<std::string>{"kept.bmp"}, entries(dir));

    // Special files are written directly at the end.
    BmpRowWriter null("/dev/null", 100, 100, rows.data());
    null.rowReady(0);
    EXPECT_EQ(0, null.finish());
}

TEST(BmpWriterTest, SpecialFilesAreWrittenDirectly) {
    const unsigned char px[3] = {10, 20, 30};
    EXPECT_EQ(0, writeBmpFile("/dev/null", 1, 1, px));
    // /dev/full does not exist on every system, so the check is skipped where it is missing.
    if (fileExists("/dev/full")) {
        EXPECT_NE(0, writeBmpFile("/dev/full", 1, 1, px)) << "a full device reports the error";
    }

    const std::string dir = makeTempDir();
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string received;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader needs its
    // own thread; on a single thread the two would wait for each other forever.
    std::thread reader([&] { received = readFile(fifo); });
    EXPECT_EQ(0, writeBmpFile(fifo.c_str(), 1, 1, px));
    // After the join the reader no longer writes to received, so it can be read here.
    reader.join();
    ASSERT_EQ(58u, received.size());
    EXPECT_EQ(30, byteAt(received, 54));
    EXPECT_EQ(20, byteAt(received, 55));
    EXPECT_EQ(10, byteAt(received, 56));
    // The pipe must still be the only entry: the bytes went through it and no temporary file was
    // made next to it.
    EXPECT_EQ(std::vector<std::string>{"pipe"}, entries(dir)) << "no file beside the pipe";
}

}  // namespace

// Stands outside the unnamed namespace and its using declarations, hence the qualified helper
// names.
TEST(BmpWriterLinks, WritingThroughALinkReplacesThePictureAndKeepsTheLink) {
    const std::string dir = testing_support::makeTempDir();
    const std::string picture = dir + "/picture.bmp";
    const std::string link = dir + "/latest.bmp";
    testing_support::writeFile(picture, "old contents");
    ASSERT_EQ(::symlink(picture.c_str(), link.c_str()), 0);
    const unsigned char pixel[3] = {255, 0, 0};
    ASSERT_EQ(writeBmpFile(link.c_str(), 1, 1, pixel), 0);
    struct stat st;
    // lstat looks at the link itself where stat would follow it. Had the writer renamed its new
    // file over the link, this would report a regular file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Read through the real path: 54 + 4 bytes show that the link's target received the new
    // picture.
    EXPECT_EQ(testing_support::readFile(picture).size(), 58u);
}
