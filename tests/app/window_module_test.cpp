// Finding the window module: relative to the program's own file, never the current folder, and
// a clear message when it is missing. The module's answer without a display ("cannot open the
// display") shows that it was loaded, so none of these needs an X server.
#include <gtest/gtest.h>

#include <string>

#include "support/cli_scenes.h"
#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::runShell;
using testing_support::shellQuote;

const std::string NoDisplay =
    "orv: cannot open the display; give a scene and an output file to render without one\n";

std::string builtFolder() {
    const std::string program = ORV_EXECUTABLE;
    return program.substr(0, program.rfind('/'));
}

// Runs program with args in dir; env goes before the program, e.g. "DISPLAY=:65000".
testing_support::RunResult run(const std::string& program, const std::string& args,
                               const std::string& dir, const std::string& env = "-u DISPLAY") {
    return runShell("cd " + shellQuote(dir) + " && env " + env + " " + shellQuote(program) + " " +
                    args);
}

void copy(const std::string& from, const std::string& to) {
    ASSERT_EQ(runShell("mkdir -p " + shellQuote(to.substr(0, to.rfind('/'))) + " && cp " +
                       shellQuote(from) + " " + shellQuote(to))
                  .status,
              0);
}

TEST(WindowModuleTest, FoundBesideTheProgramAndWhereItIsInstalled) {
    const std::string module = builtFolder() + "/orv_window.so";
    ASSERT_TRUE(fileExists(module));
    const std::string root = makeTempDir();
    // The installed layout: bin/orv with the module in lib/orv.
    copy(ORV_EXECUTABLE, root + "/usr/bin/orv");
    copy(module, root + "/usr/lib/orv/orv_window.so");
    // A link to the program in another folder: the module is looked for beside the program's
    // own file.
    ASSERT_EQ(runShell("mkdir " + shellQuote(root + "/links") + " && ln -s " +
                       shellQuote(ORV_EXECUTABLE) + " " + shellQuote(root + "/links/orv"))
                  .status,
              0);
    struct Case {
        const char* name;
        std::string program;
    } cases[] = {
        {"built", ORV_EXECUTABLE},
        {"installed", root + "/usr/bin/orv"},
        {"through a link", root + "/links/orv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.program, "", root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, NoDisplay);
    }
}

TEST(WindowModuleTest, MissingModuleIsNamedAndBatchModeStillRenders) {
    const std::string root = makeTempDir();
    const std::string program = root + "/bin/orv";
    copy(ORV_EXECUTABLE, program);
    // A module in the current folder is never taken.
    const std::string work = root + "/work";
    copy(builtFolder() + "/orv_window.so", work + "/orv_window.so");
    ASSERT_TRUE(testing_support::writeTestScenes(work));
    const std::string missing = "cannot load the window module: no orv_window.so in " + root +
                                "/bin or " + root + "/bin/../lib/orv";

    const auto interactive = run(program, "", work);
    EXPECT_EQ(interactive.status, 1);
    EXPECT_EQ(interactive.err, "orv: " + missing + "\n");

    // Batch mode needs the module only for its message boxes, and only with a display.
    const auto plain = run(program, "-t -w 8 square.ray plain.bmp", work);
    EXPECT_TRUE(fileExists(work + "/plain.bmp"));
    EXPECT_EQ(plain.err.find("window module"), std::string::npos) << plain.err;
    const auto withDisplay = run(program, "-t -w 8 square.ray shown.bmp", work, "DISPLAY=:65000");
    EXPECT_TRUE(fileExists(work + "/shown.bmp"));
    EXPECT_NE(withDisplay.err.find("total time = "), std::string::npos) << withDisplay.err;
    EXPECT_NE(withDisplay.err.find("orv: no message box: " + missing + "\n"), std::string::npos)
        << withDisplay.err;
}

}  // namespace
