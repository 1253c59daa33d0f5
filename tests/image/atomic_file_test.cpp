// Tests of where a new output file goes: dangling links and their chains, unnamed files, and
// writes given up before the file is put in place.
#include "image/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "image/bmp_writer.h"
#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makesUnnamedFiles;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

// Every name under dir, folders followed, as "sub/name", sorted; links are not followed.
std::vector<std::string> tree(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list, the same as an empty folder, so tests
    // make the folder before they compare listings.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            names.push_back(prefix + name);
            struct stat st;
            // lstat describes the link itself, so a link to a folder is listed by name but not
            // entered. With "via" pointing to "pictures", a file inside appears once, as
            // "pictures/e.bmp", and looped links cannot make the recursion endless.
            if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                for (const std::string& inner : tree(dir + "/" + name, prefix + name + "/")) {
                    names.push_back(inner);
                }
            }
        }
        ::closedir(d);
    }
    // readdir promises no order, so the sort is what lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// True for a dangling link too, since lstat does not need the target to exist; false when nothing
// has this name.
bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

const unsigned char RedPixel[3] = {255, 0, 0};
// 54 bytes of headers plus one row: 3 bytes of pixel padded to 4.
constexpr size_t OnePixelFile = 58;

TEST(AtomicFileTest, DanglingLinksGetTheirTargetMadeAndStayLinks) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // link, what it holds
        std::vector<const char*> folders;
        const char* written;  // the name given to the writer
        const char* target;   // where the picture must arrive
    };
    // "@" in a link's text stands for the test's folder, for absolute links.
    const Case cases[] = {
        {"absolute link",
         {{"out.bmp", "@/pictures/a.bmp"}},
         {"pictures"},
         "out.bmp",
         "pictures/a.bmp"},
        {"relative to the link's own folder",
         {{"links/out.bmp", "../pictures/b.bmp"}},
         {"links", "pictures"},
         "links/out.bmp",
         "pictures/b.bmp"},
        {"bare name beside the link",
         {{"links/out.bmp", "c.bmp"}},
         {"links"},
         "links/out.bmp",
         "links/c.bmp"},
        {"chain of links, relative and absolute",
         {{"out.bmp", "links/next.bmp"},
          {"links/next.bmp", "@/links/last.bmp"},
          {"links/last.bmp", "../pictures/d.bmp"}},
         {"links", "pictures"},
         "out.bmp",
         "pictures/d.bmp"},
        {"link through a linked folder",
         {{"out.bmp", "via/e.bmp"}, {"via", "pictures"}},
         {"pictures"},
         "out.bmp",
         "pictures/e.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        // Folders come first because some links are created inside them. The links themselves may
        // be made in any order, as symlink does not check what they point to.
        for (const char* folder : c.folders) {
            ASSERT_EQ(0, ::mkdir((dir + "/" + folder).c_str(), 0755));
        }
        for (const auto& [link, text] : c.links) {
            std::string holds = text;
            // The folder's name is known only at run time: "@/pictures/a.bmp" becomes dir +
            // "/pictures/a.bmp". Other texts are stored as they stand and resolve from the folder
            // that holds the link.
            if (holds[0] == '@') {
                holds = dir + holds.substr(1);
            }
            ASSERT_EQ(0, ::symlink(holds.c_str(), (dir + "/" + link).c_str()));
        }
        // Listed before the write, then extended by the one name that may appear. For the absolute
        // link, {"out.bmp", "pictures"} gains "pictures/a.bmp". A leftover temporary file or a
        // copy made beside the link would show up as an extra name.
        std::vector<std::string> expected = tree(dir);
        expected.push_back(c.target);
        std::sort(expected.begin(), expected.end());

        ASSERT_EQ(0, writeBmpFile((dir + "/" + c.written).c_str(), 1, 1, RedPixel));
        EXPECT_EQ(OnePixelFile, readFile(dir + "/" + c.target).size());
        EXPECT_FALSE(isLink(dir + "/" + c.target)) << "the target is a file of its own";
        for (const auto& [link, text] : c.links) {
            EXPECT_TRUE(isLink(dir + "/" + link)) << link << " is still a link";
        }
        EXPECT_EQ(expected, tree(dir)) << "nothing else made";

        // Written again through the same link: now a link to an existing file.
        ASSERT_EQ(0, writeBmpFile((dir + "/" + c.written).c_str(), 1, 1, RedPixel));
        // The second write must replace the target's contents and not the link, so the link
        // survives and the listing stays the same.
        EXPECT_TRUE(isLink(dir + "/" + c.written));
        EXPECT_EQ(expected, tree(dir));
    }
}

TEST(AtomicFileTest, LinksThatLeadNowhereAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;
        int error;
    };
    const Case cases[] = {
        {"link to itself", {{"out.bmp", "out.bmp"}}, ELOOP},
        {"loop of two", {{"out.bmp", "other.bmp"}, {"other.bmp", "out.bmp"}}, ELOOP},
        {"into a missing folder", {{"out.bmp", "missing/a.bmp"}}, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        for (const auto& [link, text] : c.links) {
            ASSERT_EQ(0, ::symlink(text, (dir + "/" + link).c_str()));
        }
        const std::vector<std::string> before = tree(dir);
        // Cleared so that a value left by the setup calls cannot pass for the writer's own error.
        errno = 0;
        EXPECT_NE(0, writeBmpFile((dir + "/out.bmp").c_str(), 1, 1, RedPixel));
        EXPECT_EQ(c.error, errno);
        // A refused write must not create the missing folder, replace a link or leave a partial
        // file.
        EXPECT_EQ(before, tree(dir));
    }
}

TEST(AtomicFileTest, NewFilesHaveNoNameUntilCommitted) {
    const std::string dir = makeTempDir();
    if (!makesUnnamedFiles(dir)) {
        GTEST_SKIP() << "the file system of " << dir << " makes no unnamed files (O_TMPFILE)";
    }
    writeFile(dir + "/old.bmp", "old contents");
    // One name is free and the other taken, so commit is tried both for creating a file and for
    // replacing one.
    for (const char* name : {"new.bmp", "old.bmp"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> before = tree(dir);
        AtomicFile file((dir + "/" + name).c_str());
        ASSERT_EQ(AtomicFile::Kind::Replace, file.kind());
        EXPECT_TRUE(file.unnamed());
        ASSERT_EQ(4, ::write(file.fd(), "new!", 4));
        // Checked between write and commit, while the data already exists: a temporary file with a
        // name would be listed here.
        EXPECT_EQ(before, tree(dir)) << "nothing named yet";
        ASSERT_EQ(0, file.commit());
        // The whole content is compared, so a leftover tail of the longer "old contents" would
        // fail.
        EXPECT_EQ("new!", readFile(dir + "/" + name));
    }
    EXPECT_EQ((std::vector<std::string>{"new.bmp", "old.bmp"}), tree(dir));

    // Discarded, by name or by destruction: nothing of it stays.
    {
        // The inner block ends without a commit, so the destructor has run before the folder is
        // listed again.
        AtomicFile dropped((dir + "/dropped.bmp").c_str());
        ASSERT_EQ(AtomicFile::Kind::Replace, dropped.kind());
        ASSERT_EQ(4, ::write(dropped.fd(), "gone", 4));
    }
    EXPECT_EQ((std::vector<std::string>{"new.bmp", "old.bmp"}), tree(dir));
}

TEST(AtomicFileTest, CancelledWritesLeaveTheOldFile) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/kept.bmp", "old contents");
    const std::atomic<bool> cancelled{true};
    const std::vector<unsigned char> pixels(3 * 300 * 200, 7);

    errno = 0;
    // The flag is set before the call, so the writer must give up although every pixel is at hand.
    EXPECT_NE(0, writeBmpFile((dir + "/kept.bmp").c_str(), 300, 200, pixels.data(), &cancelled));
    EXPECT_EQ(ECANCELED, errno);
    EXPECT_NE(0, writeBmpFile((dir + "/new.bmp").c_str(), 300, 200, pixels.data(), &cancelled));

    // Rows written ahead, then the stop before the last ones: the end of a render that a
    // signal cut short after its last row.
    const size_t rowSize = bmpRowSize(1001);
    // Declared before the writer, which is handed a pointer to this buffer, so the buffer is
    // destroyed after it.
    std::vector<unsigned char> rows(rowSize * 700, 9);
    BmpRowWriter writer((dir + "/kept.bmp").c_str(), 1001, 700, rows.data());
    // Every row is reported, which leaves the stop flag as the reason for finish to fail.
    for (int j = 0; j < 700; ++j) {
        writer.rowReady(j);
    }
    errno = 0;
    EXPECT_NE(0, writer.finish(&cancelled));
    EXPECT_EQ(ECANCELED, errno);

    // The writer is still in scope, so its destructor has not run: the old contents and a clean
    // listing must already hold when finish returns.
    EXPECT_EQ("old contents", readFile(dir + "/kept.bmp"));
    EXPECT_EQ((std::vector<std::string>{"kept.bmp"}), tree(dir));
    EXPECT_FALSE(fileExists(dir + "/new.bmp"));
}

}  // namespace
