// Tests of the hint for absolute paths that the batch command line reads as options.
#include "app/path_hint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_scenes.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::runOrv;

// The expected results are plain text and the test creates none of these folders, so the rows must
// hold whether or not such paths exist.
TEST(PathHintTest, RelativePathFrom) {
    struct Case {
        const char* name;
        const char* target;
        const char* base;
        const char* expected;
    };
    // In the first row both paths share /home/me; leaving work takes one "..", and scenes/a.ray is
    // then appended. The "./" in the last row keeps the result from being read as an option when
    // it is typed on a command line.
    const Case cases[] = {
        {"sibling folder", "/home/me/scenes/a.ray", "/home/me/work", "../scenes/a.ray"},
        {"below the base", "/home/me/a.bmp", "/home/me", "a.bmp"},
        {"the base itself", "/home/me", "/home/me", "."},
        {"the base with a trailing slash", "/home/me/", "/home/me", "."},
        {"from the root", "/srv/a.ray", "/", "srv/a.ray"},
        {"up to the root", "/", "/home/me", "../.."},
        {"dots resolved", "/home/me/work/../scenes/./a.ray", "/home/me/work", "../scenes/a.ray"},
        {"folder keeps no trailing slash", "/home/me/scenes/", "/home/me/work", "../scenes"},
        {"a dash would start an option", "/home/me/-a.ray", "/home/me", "./-a.ray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, relativePathFrom(c.target, c.base));
    }
}

// The expected messages start with this text, and the hint, when there is one, follows it.
std::string usageText() {
    return std::string("usage: ") + ORV_EXECUTABLE + " [-r <#> -w <#> -t] [input.ray output.bmp]\n";
}

/// A folder root (resolved, so the expected texts need no link resolution) with the test
/// scenes in root/scenes, the folder root/work the program runs in, and root/link, a link to
/// root/work.
class PathHintRunTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        root = fs::canonical(makeTempDir()).string();
        fs::create_directory(root + "/scenes");
        fs::create_directory(root + "/work");
        // Lets a row run the program in a folder reached through a link, where the path of the
        // link and the resolved path of the folder differ.
        fs::create_directory_symlink(root + "/work", root + "/link");
        // Left empty because its contents don't matter: the run that names it stops at the command
        // line. What counts is the dash at the start of its name.
        testing_support::writeFile(root + "/work/-odd.ray", "");
        std::string why;
        ASSERT_TRUE(testing_support::writeTestScenes(root + "/scenes", &why)) << why;
    }

    /// The text with every "@" replaced by the root folder.
    std::string rooted(const std::string& text) const {
        std::string out;
        for (char ch : text) {
            // The single character is wrapped in a string because both branches must have the same
            // type. The inserted root is not scanned again, so an "@" within it would do no harm.
            out += ch == '@' ? root : std::string(1, ch);
        }
        return out;
    }
};

// A path such as /tmp/x/scenes/wide.ray starts with '/', so it is scanned as the option -t with
// ignored letters after it, and the names appear to be missing. The letter 't' in the table
// therefore relies on the temporary folder having a path that begins with "/t".
TEST_F(PathHintRunTest, HintAfterTheUsageText) {
    // From root/work to the root of the file system.
    std::string up;
    // One "../" for each folder on the way: a work folder at /tmp/x/work has three parts, which
    // gives ../../../dev/null. relative_path() leaves out the root itself, which must not be
    // counted.
    for (const auto& part : fs::path(root + "/work").relative_path()) {
        if (!part.empty()) {
            up += "../";
        }
    }
    const std::string devNull = up + "dev/null";
    struct Case {
        const char* name;
        const char* args;   // "@" stands for the root folder
        // False where an unknown letter, such as the d of /dev/null or -x, ends the scan with the
        // bare usage before names are counted.
        bool namesMissing;  // "no input and/or output name." before the usage text
        const char* named;  // the argument the hint names, or null for no hint
        char letter;
        std::string example;
        // Rows that leave this out run in root/work; the linked row replaces it.
        const char* dir = "work";
    };
    // A file that doesn't exist still earns a hint when its folder does, as with none.ray, but a
    // path in the missing folder nowhere does not. Neither do /w, /w300 or /x, which are meant as
    // options.
    const Case cases[] = {
        {"absolute input and output", "@/scenes/wide.ray @/work/a.bmp", true, "@/scenes/wide.ray",
         't', "../scenes/wide.ray"},
        {"input that does not exist, in a folder that does", "@/scenes/none.ray a.bmp", true,
         "@/scenes/none.ray", 't', "../scenes/none.ray"},
        {"output to be made in the current folder", "-w 10 @/work/a.bmp", true, "@/work/a.bmp", 't',
         "a.bmp"},
        {"the first such path is named", "@/scenes/none.ray @/scenes/wide.ray", true,
         "@/scenes/none.ray", 't', "../scenes/none.ray"},
        {"an existing folder", "@/scenes", true, "@/scenes", 't', "../scenes"},
        {"dots in the path", "@/work/../scenes/wide.ray out.bmp", true, "@/work/../scenes/wide.ray",
         't', "../scenes/wide.ray"},
        {"a relative name that starts with a dash", "@/work/-odd.ray out.bmp", true,
         "@/work/-odd.ray", 't', "./-odd.ray"},
        {"through a linked current folder", "@/link/a.bmp", true, "@/link/a.bmp", 't', "a.bmp",
         "link"},
        {"an unknown option letter", "/dev/null out.bmp", false, "/dev/null", 'd', devNull},
        {"a bad option after a path", "@/scenes/wide.ray -x a.bmp", false, "@/scenes/wide.ray", 't',
         "../scenes/wide.ray"},
        {"a folder that does not exist", "@/nowhere/in.ray @/nowhere/out.bmp", true, nullptr, 0,
         ""},
        {"options written with a slash", "/w 300 /t", true, nullptr, 0, ""},
        {"a slash option with its value attached", "/w300 /r2 in.ray", true, nullptr, 0, ""},
        {"an unknown slash option", "/x in.ray out.bmp", false, nullptr, 0, ""},
        {"a dash option", "-t @/scenes/wide.ray", true, "@/scenes/wide.ray", 't',
         "../scenes/wide.ray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runOrv(rooted(c.args), root + "/" + c.dir);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("", run.out);
        std::string expected =
            (c.namesMissing ? "no input and/or output name.\n" : "") + usageText();
        if (c.named) {
            expected += std::string(ORV_EXECUTABLE) + ": \"" + rooted(c.named) +
                        "\" was read as the option -" + c.letter +
                        " (options may begin with '/'); give the path relative to the current " +
                        "folder, for example " + c.example + "\n";
        }
        // The whole text is compared, so a second hint, or one where named is null, fails the row.
        EXPECT_EQ(expected, run.err);
        // These are the places where the relative names a.bmp and out.bmp would land for a run in
        // root/work, so a render that went ahead despite the message would show up here.
        EXPECT_FALSE(fileExists(root + "/work/a.bmp"));
        EXPECT_FALSE(fileExists(root + "/work/out.bmp"));
    }
}

// Options end at the first name, so an absolute path after wide.ray is taken as the output and not
// as an option. Slash options that are really meant must work without drawing a hint.
TEST_F(PathHintRunTest, RendersWithoutAHint) {
    struct Case {
        const char* name;
        const char* args;
        const char* output;
    };
    const Case cases[] = {
        {"absolute output after a relative input", "-w 8 wide.ray @/work/b.bmp", "@/work/b.bmp"},
        {"options written with a slash", "/w 8 /r 2 wide.ray b.bmp", "@/scenes/b.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running in the scenes folder lets wide.ray be given by its bare name, and is why the
        // relative b.bmp is expected there.
        const auto run = runOrv(rooted(c.args), root + "/scenes");
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("", run.out);
        EXPECT_EQ("", run.err);
        // A width of 8 with the 2:1 camera gives 4 rows, so this also shows that "/w 8" was obeyed
        // and not merely accepted.
        EXPECT_EQ(std::make_pair(8, 4), testing_support::bmpSize(rooted(c.output)));
    }
}

}  // namespace
