// Tests of batch mode through the program: refused settings, unreadable input and output.
#include "app/batch_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cli_scenes.h"
#include "support/test_support.h"

namespace {

using testing_support::bmpSize;
using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::runOrv;
using testing_support::writeFile;

/// Runs in a fresh folder holding the test scenes, whether or not they load: the refusals
/// below happen before any scene is read.
class BatchModeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this initializer gives each one its
    // own folder, and an out.bmp written by one test can't be mistaken for the output of another.
    std::string dir = makeTempDir();

    /// A loader that cannot read the test scenes fails every test here, not just one.
    void SetUp() override {
        std::string why;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no orv run is judged
        // against scenes that were not written properly.
        ASSERT_TRUE(testing_support::writeTestScenes(dir, &why)) << why;
    }
};

TEST_F(BatchModeTest, RefusedSettings) {
    struct Case {
        const char* name;
        const char* args;
        // Goes to runOrv as its third argument. The rows with a bad ORV_THREADS pair it with a
        // plain command line, so the variable alone can cause the refusal.
        const char* env;
        const char* mention;  // a word the message must contain
    };
    // 99999999999 is above 2147483647, the largest 32-bit int, so it fails as a number, while 5000
    // fits an int and has to be caught by a limit on the depth itself. The negative width is
    // attached as -w-5 because a separate -5 would be read as an option.
    const Case cases[] = {
        {"zero width", "-w 0 wide.ray out.bmp", "", "width"},
        {"negative width", "-w-5 wide.ray out.bmp", "", "width"},
        {"width out of int range", "-w 99999999999 wide.ray out.bmp", "", "out of range"},
        {"width not a number", "-w abc wide.ray out.bmp", "", "width"},
        {"depth out of int range", "-r 99999999999 wide.ray out.bmp", "", "out of range"},
        {"depth beyond the stack's reach", "-r 5000 wide.ray out.bmp", "", "depth"},
        {"zero threads", "wide.ray out.bmp", "ORV_THREADS=0", "ORV_THREADS"},
        {"threads not a number", "wide.ray out.bmp", "ORV_THREADS=abc", "ORV_THREADS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runOrv(c.args, dir, c.env);
        // Status 1 alone doesn't show a refusal, since a successful batch run ends with 1 too; the
        // message and the absent picture are what tell the two apart.
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.err.find(c.mention)) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("usage:")) << "a clear message, not the usage";
        // The rows share one folder, so a picture written by one row would also fail the rows
        // after it.
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
}

TEST_F(BatchModeTest, NegativeValueInTheNextArgumentIsAnOption) {
    // An argument beginning with '-' is never a value: "-w -5" is -w without a value followed
    // by the unknown option -5.
    const auto run = runOrv("-w -5 wide.ray out.bmp", dir);
    EXPECT_EQ(1, run.status);
    // Position 0 means the usage text comes first, with no other message before it. This is the
    // opposite of the refused settings above, where the usage must not appear at all.
    EXPECT_EQ(0u, run.err.find("usage: ")) << run.err;
    EXPECT_FALSE(fileExists(dir + "/out.bmp"));
}

TEST_F(BatchModeTest, MissingSceneFile) {
    const auto run = runOrv("missing.ray out.bmp", dir);
    EXPECT_EQ(1, run.status);
    // The whole text is compared, so nothing else may reach standard error, and the name must
    // appear as it was typed.
    EXPECT_EQ("Error: couldn't read scene file missing.ray\n", run.err);
    EXPECT_EQ("", run.out);
    EXPECT_FALSE(fileExists(dir + "/out.bmp"));
}

TEST_F(BatchModeTest, InvalidSceneFile) {
    // The brace of the sphere is left open, so the file can be read but not parsed.
    writeFile(dir + "/broken.ray", "ORV-raytracer 1.0\nsphere {\n");
    const auto run = runOrv("broken.ray out.bmp", dir);
    EXPECT_EQ(1, run.status);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. A parse error is expected on standard output, unlike the missing file above,
    // which is reported on standard error.
    EXPECT_EQ(0u, run.out.rfind("Parse error: ", 0)) << run.out;
    EXPECT_FALSE(fileExists(dir + "/out.bmp"));
}

TEST_F(BatchModeTest, SuccessfulRunEndsWithStatusOne) {
    const auto run = runOrv("-w 12 wide.ray out.bmp", dir);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.err);
    // The camera of wide.ray is twice as wide as high, so a width of 12 gives 12 / 2 = 6 rows.
    EXPECT_EQ(std::make_pair(12, 6), bmpSize(dir + "/out.bmp"));
    // Every thread count gives the same picture.
    EXPECT_EQ(1, runOrv("-r 2 -w 40 wide.ray one.bmp", dir, "ORV_THREADS=1").status);
    // Seven threads do not divide the 20 rows of a 40 pixel wide picture evenly, so equal bytes
    // also show that an uneven split of the work leaves no trace.
    EXPECT_EQ(1, runOrv("-r 2 -w 40 wide.ray many.bmp", dir, "ORV_THREADS=7").status);
    // Stops here if the single-threaded run wrote no picture, as the byte comparison would then
    // say nothing about thread counts.
    ASSERT_TRUE(fileExists(dir + "/one.bmp"));
    EXPECT_EQ(testing_support::readFile(dir + "/one.bmp"),
              testing_support::readFile(dir + "/many.bmp"));
}

TEST_F(BatchModeTest, RendersWhereNoDisplayCanBeOpened) {
    // The windows are part of the program, but a batch run opens no display: without DISPLAY
    // it never tries, and with a DISPLAY that names no server its texts stay on standard
    // error, the picture written as always.
    const auto none = runOrv("-t -w 8 wide.ray none.bmp", dir);
    const auto unreachable = runOrv("-t -w 8 wide.ray unreachable.bmp", dir, "DISPLAY=:65000");
    for (const auto* run : {&none, &unreachable}) {
        EXPECT_EQ(1, run->status);
        EXPECT_EQ(0u, run->err.find("total time = ")) << run->err;
        EXPECT_EQ(std::string::npos, run->err.find('\n', run->err.find('\n') + 1)) << run->err;
    }
    EXPECT_EQ(std::make_pair(8, 4), bmpSize(dir + "/none.bmp"));
    EXPECT_EQ(testing_support::readFile(dir + "/none.bmp"),
              testing_support::readFile(dir + "/unreachable.bmp"));
    const auto usage = runOrv("-x wide.ray out.bmp", dir, "DISPLAY=:65000");
    EXPECT_EQ(1, usage.status);
    EXPECT_EQ(0u, usage.err.find("usage: ")) << usage.err;
}

TEST_F(BatchModeTest, UnwritableOutputIsReported) {
    const auto run = runOrv("-w 8 wide.ray no-such-folder/out.bmp", dir);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("couldn't write image file no-such-folder/out.bmp"))
        << run.err;
    // The program must not create the missing folder in order to save its picture.
    EXPECT_FALSE(fileExists(dir + "/no-such-folder"));
}

TEST_F(BatchModeTest, ImpossibleImagesAreRefused) {
    // Both scenes are well formed, so it is the ratio that must be refused, and that can happen
    // only once the scene has been read.
    writeFile(dir + "/flat.ray", "ORV-raytracer 1.0\ncamera { aspectratio = 0; }\n");
    writeFile(dir + "/inverted.ray", "ORV-raytracer 1.0\ncamera { aspectratio = -2; }\n");
    struct Case {
        const char* name;
        const char* args;
        const char* mention;
    };
    // 2000000000 still fits an int and so isn't out of range as a number. With the 2:1 camera it
    // asks for 1000000000 rows, or 2 x 10^18 pixels, and the message has to quote the width.
    const Case cases[] = {
        {"zero aspect ratio", "flat.ray out.bmp", "aspect ratio"},
        {"negative aspect ratio", "inverted.ray out.bmp", "aspect ratio"},
        {"more pixels than a buffer holds", "-w 2000000000 wide.ray out.bmp", "2000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runOrv(c.args, dir);
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.err.find(c.mention)) << run.err;
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
}

}  // namespace
