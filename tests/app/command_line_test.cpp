// Tests of the option scanner, directly and through the program's batch command line.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_scenes.h"
#include "support/option_scanner.h"
#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::resetOptionScanner;
using testing_support::runOrv;

/// An argument vector that owns its texts.
class Args {
public:
    // Each pointer aims into a string held in `texts`, so `texts` must not grow or change once
    // this loop has run. Taking `&t[0]` gives the writable `char*` an argv needs, and it stays
    // valid for an empty string, where it points at the terminator.
    Args(std::initializer_list<const char*> args) : texts(args.begin(), args.end()) {
        for (std::string& t : texts) {
            pointers.push_back(&t[0]);
        }
        // As in a real argv, the entry at index argc is null. `argc()` counts `texts`, so this
        // extra entry is left out of the count.
        pointers.push_back(nullptr);
    }
    // A copy would hold pointers into the strings of the object it was copied from. With copying
    // deleted there is no implicit move either, so the case tables below build each `Args` in
    // place from its braces.
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// What one call of `scanOption` should give. The result is the option's letter, 1 for a name, 0 at
// the end of the arguments or -1 for a bad option; `lastIndex` is the argv index of the last
// argument used. For "-w 300 in" the first step ends on 2, where the value stands, and for "-w300
// in" on 1.
struct Step {
    int result;
    const char* value;  // null for none
    int lastIndex;
};

// Each case is a series of calls on one argument vector, because the scanner keeps its position
// between calls. A case may stop before the arguments run out, as the bad options do after their
// single -1.
TEST(OptionScannerTest, ScanSteps) {
    struct Case {
        const char* name;
        Args args;
        std::vector<Step> steps;
    };
    Case cases[] = {
        {"value in the next argument", {"orv", "-w", "300", "in"}, {{'w', "300", 2}, {1, "in", 3}}},
        {"attached value", {"orv", "-w300", "in"}, {{'w', "300", 1}, {1, "in", 2}}},
        {"slash like dash", {"orv", "/w", "300"}, {{'w', "300", 2}, {0, nullptr, 3}}},
        {"missing value at the end", {"orv", "-w"}, {{'w', nullptr, 1}, {0, nullptr, 2}}},
        {"value may not look like an option",
         {"orv", "-w", "-t"},
         {{'w', nullptr, 1}, {'t', nullptr, 2}}},
        {"nor like a slash option", {"orv", "-r", "/t"}, {{'r', nullptr, 1}, {'t', nullptr, 2}}},
        {"no grouping", {"orv", "-tw", "x"}, {{'t', nullptr, 1}, {1, "x", 2}}},
        {"unknown letter", {"orv", "-x", "a"}, {{-1, "-x", 1}}},
        {"lone dash", {"orv", "-"}, {{-1, "-", 1}}},
        {"double dash", {"orv", "--", "a"}, {{-1, "--", 1}}},
        {"colon is not an option", {"orv", "-:", "a"}, {{-1, "-:", 1}}},
        {"control character", {"orv", "-\x01"}, {{-1, "-\x01", 1}}},
        {"no arguments", {"orv"}, {{0, nullptr, 1}}},
        {"a name first", {"orv", "in", "-t"}, {{1, "in", 1}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position left by the previous case would otherwise carry over into this argument
        // vector.
        resetOptionScanner();
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Step& s = c.steps[k];
            // Starting from a text that no case expects shows that the scanner sets the value on
            // every call, to null where there is none.
            const char* value = "unset";
            // In the option string a colon marks the letter before it as taking a value: r, w and
            // h do, t does not. So "-tw" yields just t and drops the w, and the next call moves on
            // to "x".
            EXPECT_EQ(s.result, scanOption(c.args.argc(), c.args.argv(), "tr:w:h:", value));
            if (s.value) {
                // Stops here on null, since the comparison below needs a text to compare with.
                ASSERT_NE(nullptr, value);
                EXPECT_STREQ(s.value, value);
            } else {
                EXPECT_EQ(nullptr, value);
            }
            EXPECT_EQ(s.lastIndex, lastOptionIndex);
        }
    }
    resetOptionScanner();
}

TEST(OptionScannerTest, NextOptionReadsAWholeCommandLine) {
    // By index: -r 1, its value 2, -t 3, -w50 4, /h 5, its value 6, in.ray 7. The second -t, at 8,
    // lies behind the first name and must stay unread.
    Args args{"orv", "-r", "3", "-t", "-w50", "/h", "7", "in.ray", "-t", "out.bmp", "extra"};
    resetOptionScanner();
    EXPECT_EQ('r', nextOption(args.argc(), args.argv(), "tr:w:h:"));
    EXPECT_STREQ("3", optionValue);
    EXPECT_EQ('t', nextOption(args.argc(), args.argv(), "tr:w:h:"));
    // The "3" left by -r must be cleared, or -t would seem to have a value.
    EXPECT_EQ(nullptr, optionValue);
    EXPECT_EQ('w', nextOption(args.argc(), args.argv(), "tr:w:h:"));
    EXPECT_STREQ("50", optionValue);
    EXPECT_EQ('h', nextOption(args.argc(), args.argv(), "tr:w:h:"));
    EXPECT_STREQ("7", optionValue);
    // Here -1 means that the options are over, whereas from `scanOption` it means a bad option.
    EXPECT_EQ(-1, nextOption(args.argc(), args.argv(), "tr:w:h:"));
    EXPECT_EQ(7, lastOptionIndex) << "the first name, after which nothing is an option";

    struct Case {
        const char* name;
        Args args;
        int result;
    };
    // For a bad option `nextOption` returns the character after the dash, where `scanOption` gives
    // -1: 'x' for "-x", '-' for "--", and 0 for a lone dash, which has none.
    Case bad[] = {
        {"unknown letter", {"orv", "-x"}, 'x'},
        {"lone dash", {"orv", "-"}, 0},
        {"double dash", {"orv", "--"}, '-'},
        {"no arguments", {"orv"}, -1},
    };
    for (Case& c : bad) {
        SCOPED_TRACE(c.name);
        resetOptionScanner();
        EXPECT_EQ(c.result, nextOption(c.args.argc(), c.args.argv(), "tr:w:h:"));
    }
    resetOptionScanner();
}

// Compared in full with standard error, so a change to the program's usage line must be repeated
// here. The program names itself by the path it was started with.
std::string usageText() {
    return std::string("usage: ") + ORV_EXECUTABLE + " [-r <#> -w <#> -t] [input.ray output.bmp]\n";
}

// The folder holds no in.ray, so an exact match on the usage text also shows that the options are
// refused before a missing scene could be reported.
TEST(CommandLineTest, BadOptionsShowTheUsage) {
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"unknown letter", "-x in.ray out.bmp"},
        {"lone dash", "- in.ray out.bmp"},
        {"double dash", "-- in.ray out.bmp"},
        {"unknown letter after a slash", "/x in.ray out.bmp"},
        {"unknown letter after good options", "-t -w 20 -q in.ray out.bmp"},
        {"antialiasing in capitals", "-A in.ray out.bmp"},
        {"jitter in capitals", "/J in.ray out.bmp"},
        {"unknown letter after antialiasing and jitter", "-a -j -b in.ray out.bmp"},
    };
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runOrv(c.args, dir);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(usageText(), run.err);
        EXPECT_EQ("", run.out);
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
}

// A missing option value is no error in itself: "-w" alone draws only the complaint about names.
// In the last case -w takes in.ray and -r takes out.bmp, which leaves no names at all.
TEST(CommandLineTest, FewerThanTwoNames) {
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"timing and an input name", "-t in.ray"},
        {"only an input name", "in.ray"},
        {"a width without its value and no names", "-w"},
        {"names swallowed as values", "-w in.ray -r out.bmp"},
    };
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runOrv(c.args, dir);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ("no input and/or output name.\n" + usageText(), run.err);
    }
}

/// Runs in a fresh folder holding the test scenes; a loader that cannot read them fails the
/// test.
class CommandLineSceneTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = makeTempDir();
        std::string why;
        // A fatal failure in `SetUp` makes GoogleTest skip the test body, so no case runs without
        // its scenes.
        ASSERT_TRUE(testing_support::writeTestScenes(dir, &why)) << why;
    }
    std::pair<int, int> size(const std::string& name) const {
        return testing_support::bmpSize(dir + "/" + name);
    }
};

// The height follows from the width and the camera's aspect ratio, whatever -h says. The wide
// scene is twice as wide as high: 100 gives 50, and 101 gives 50.5, rounded to 51.
TEST_F(CommandLineSceneTest, ImageSizeFromTheOptions) {
    struct Case {
        const char* name;
        const char* args;
        int width, height;
    };
    const Case cases[] = {
        {"defaults", "wide.ray a.bmp", 150, 75},
        {"separate value", "-w 100 wide.ray a.bmp", 100, 50},
        {"attached value", "-w100 wide.ray a.bmp", 100, 50},
        {"slash", "/w 100 wide.ray a.bmp", 100, 50},
        {"last width wins", "-w 20 -w 100 wide.ray a.bmp", 100, 50},
        {"height is accepted and overwritten", "-h 50 -w 100 wide.ray a.bmp", 100, 50},
        {"height ignored on a square camera", "-h 50 -w 100 square.ray a.bmp", 100, 100},
        {"missing value keeps the default", "-w -t wide.ray a.bmp", 150, 75},
        {"odd width rounds the height", "-w 101 wide.ray a.bmp", 101, 51},
        {"depth option", "-r 3 -w 10 wide.ray a.bmp", 10, 5},
        {"third name ignored", "-w 10 wide.ray a.bmp extra.bmp", 10, 5},
        {"antialiasing", "-a -w 10 wide.ray a.bmp", 10, 5},
        {"jitter after a slash", "/j -w 10 wide.ray a.bmp", 10, 5},
        // As with -t, letters after an option that takes no value are ignored.
        {"antialiasing with letters after it", "-aj -w 10 wide.ray a.bmp", 10, 5},
        {"both before the size", "-j -a -w 12 square.ray a.bmp", 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write the same file, so a picture left by the previous one could pass for this
        // one's.
        std::remove((dir + "/a.bmp").c_str());
        const auto run = runOrv(c.args, dir);
        // A successful render ends with the same status as a refused command line, so the
        // picture's size is what proves the run worked.
        EXPECT_EQ(1, run.status) << "batch runs end with status 1";
        EXPECT_EQ(std::make_pair(c.width, c.height), size("a.bmp")) << run.err;
    }
    EXPECT_FALSE(fileExists(dir + "/extra.bmp"));
}

TEST_F(CommandLineSceneTest, TimingReport) {
    struct Case {
        const char* name;
        const char* args;
        const char* output;
        bool timing;
    };
    const Case cases[] = {
        {"plain", "-w 8 wide.ray a.bmp", "a.bmp", false},
        {"timing", "-t -w 8 wide.ray a.bmp", "a.bmp", true},
        {"timing with letters after it", "-tx -w 8 wide.ray a.bmp", "a.bmp", true},
        {"timing an antialiased render", "-a -t -w 8 wide.ray a.bmp", "a.bmp", true},
        {"antialiased without timing", "-a -w 8 wide.ray a.bmp", "a.bmp", false},
        // Options end at the first name: the output is the file named "-t".
        {"option after the first name", "-w 8 wide.ray -t a.bmp", "-t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = runOrv(c.args, dir);
        EXPECT_EQ(1, run.status);
        EXPECT_TRUE(fileExists(dir + "/" + c.output));
        // `rfind` with position 0 can match only at the start, so the report must be the first
        // thing on standard error.
        const bool reported = run.err.rfind("total time = ", 0) == 0 &&
                              run.err.find(" seconds\n") != std::string::npos;
        EXPECT_EQ(c.timing, reported) << run.err;
        // Several cases share a.bmp; removing it lets the next existence check speak for its own
        // run.
        std::remove((dir + "/" + c.output).c_str());
    }
}

}  // namespace
