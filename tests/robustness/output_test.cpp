// Where the picture goes, through the program: pipes and devices are written directly, regular
// files through a temporary beside them, and a failed write is reported without destroying the
// picture that was there before.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::folderEntries;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::runShell;
using testing_support::shellQuote;
using testing_support::writeFile;

/// A folder with scene.ray and reference.bmp, the picture the program writes for it to a plain
/// file; every test compares what arrives elsewhere with it.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir + "/scene.ray",
                  "ORV-raytracer 1.0\ncamera { aspectratio = 1.5; }\n"
                  "translate (0, 0, -3, sphere { material = { emissive = (1, 0.5, 0.25); }; })\n");
        const RunResult r = orv("-w 9 scene.ray reference.bmp");
        ASSERT_EQ(r.err, "");
        reference = readFile(dir + "/reference.bmp");
        ASSERT_EQ(reference.size(), 54u + 28 * 6) << "9 x 6 pixels, rows of 28 bytes";
    }

    /// Runs a shell command line in the folder with $ORV naming the program.
    RunResult shell(const std::string& command) {
        return runShell("cd " + shellQuote(dir) + " && ORV=" + shellQuote(ORV_EXECUTABLE) +
                        " && unset DISPLAY && " + command);
    }
    RunResult orv(const std::string& args) { return shell("\"$ORV\" " + args); }

    std::string dir = makeTempDir();
    std::string reference;
};

TEST_F(OutputTest, StandardOutputInAPipeline) {
    const RunResult r = shell("\"$ORV\" -w 9 scene.ray /dev/stdout | cat > piped.bmp");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(dir + "/piped.bmp") == reference);
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"piped.bmp", "reference.bmp", "scene.ray"}));
}

TEST_F(OutputTest, StandardOutputRedirectedToAFile) {
    writeFile(dir + "/out.bmp", "an older picture");
    const RunResult r = shell("\"$ORV\" -w 9 scene.ray /dev/stdout > out.bmp");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(dir + "/out.bmp") == reference);
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"out.bmp", "reference.bmp", "scene.ray"}))
        << "no temporary file left";
}

TEST_F(OutputTest, StandardOutputToADeletedFile) {
    // The file standard output leads to has no name any more: the picture goes into it,
    // read back here through a second descriptor, and no new file appears in its place.
    const RunResult r = shell(
        "exec 4>gone.bmp 5<gone.bmp && rm gone.bmp && { \"$ORV\" -w 9 scene.ray /dev/stdout >&4; "
        "cat <&5 > kept.bmp; }");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(dir + "/kept.bmp") == reference);
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"kept.bmp", "reference.bmp", "scene.ray"}));
}

TEST_F(OutputTest, FifoIsWrittenDirectly) {
    ASSERT_EQ(::mkfifo((dir + "/pipe.bmp").c_str(), 0600), 0);
    const RunResult r = shell(
        "{ timeout 20 cat pipe.bmp > got.bmp & } && timeout 20 \"$ORV\" -w 9 scene.ray pipe.bmp; "
        "wait");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(dir + "/got.bmp") == reference);
    struct stat st;
    ASSERT_EQ(::lstat((dir + "/pipe.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still a pipe";
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"got.bmp", "pipe.bmp", "reference.bmp", "scene.ray"}));
}

TEST_F(OutputTest, DanglingLinkGetsThePictureAtItsTarget) {
    ASSERT_EQ(::mkdir((dir + "/pictures").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("pictures/new.bmp", (dir + "/latest.bmp").c_str()), 0);
    const RunResult r = orv("-w 9 scene.ray latest.bmp");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(dir + "/pictures/new.bmp") == reference);
    struct stat st;
    ASSERT_EQ(::lstat((dir + "/latest.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(folderEntries(dir + "/pictures"), (std::vector<std::string>{"new.bmp"}));
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"latest.bmp", "pictures", "reference.bmp", "scene.ray"}));
}

TEST_F(OutputTest, LoopOfLinksIsRefused) {
    ASSERT_EQ(::symlink("b.bmp", (dir + "/a.bmp").c_str()), 0);
    ASSERT_EQ(::symlink("a.bmp", (dir + "/b.bmp").c_str()), 0);
    const RunResult r = orv("-w 9 scene.ray a.bmp");
    EXPECT_NE(r.err.find("couldn't write image file a.bmp: Too many levels of symbolic links"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folderEntries(dir),
              (std::vector<std::string>{"a.bmp", "b.bmp", "reference.bmp", "scene.ray"}));
}

TEST_F(OutputTest, FailedWritesAreReportedAndKeepTheOldPicture) {
    struct Case {
        const char* name;
        const char* setup;  // shell commands run beforehand
        const char* limit;  // shell commands run in the program's own shell
        const char* target;
        const char* reason;  // the system's description of the error
    };
    const Case cases[] = {
        {"file size limit", "true", "ulimit -f 0", "old.bmp", "File too large"},
        {"full device", "ln -s /dev/full full.bmp", "true", "full.bmp", "No space left on device"},
        {"folder as target", "mkdir folder.bmp", "true", "folder.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = makeTempDir();
        writeFile(work + "/scene.ray", readFile(dir + "/scene.ray"));
        writeFile(work + "/old.bmp", "old contents");
        ASSERT_EQ(runShell("cd " + shellQuote(work) + " && " + c.setup).status, 0);
        const std::vector<std::string> before = folderEntries(work);
        // The limit binds the program alone, and its standard error goes through a pipe,
        // which a file size limit does not restrain.
        const RunResult r =
            runShell("cd " + shellQuote(work) + " && (" + c.limit + " && exec env -u DISPLAY " +
                     shellQuote(ORV_EXECUTABLE) + " -w 9 scene.ray " + c.target + ") 2>&1 | cat");
        EXPECT_NE(r.out.find(std::string("couldn't write image file ") + c.target),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_EQ(readFile(work + "/old.bmp"), "old contents");
        EXPECT_EQ(folderEntries(work), before) << "no temporary file left";
    }
}

}  // namespace
