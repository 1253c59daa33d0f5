// Tests of the batch progress bar: its text, and that it shows on a terminal and nowhere else.
#include "app/progress_bar.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/test_support.h"

namespace {

using testing_support::makeTempDir;
using testing_support::runOrv;
using testing_support::RunResult;
using testing_support::writeFile;

TEST(ProgressBarTest, TextShowsShareRateAndTimeLeft) {
    struct Case {
        int done, total;
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, 100, 0.0, "[..........]   0%  0.0 rows/s  --:-- left"},
        {50, 100, 10.0, "[#####.....]  50%  5.0 rows/s  0:10 left"},
        {99, 100, 9.9, "[#########.]  99%  10.0 rows/s  0:00 left"},
        {1, 1000, 10.0, "[..........]   0%  0.1 rows/s  2:46:30 left"},
        // More than about a hundred hours left is no forecast worth showing.
        {1, 100000, 10.0, "[..........]   0%  0.1 rows/s  --:-- left"},
        {100, 100, 2.0, "[##########] 100%  50.0 rows/s  0:00 left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, ProgressBar::format(c.done, c.total, c.seconds, 10))
            << c.done << " of " << c.total << " in " << c.seconds << " s";
    }
}

TEST(ProgressBarTest, NothingIsDrawnOnAFileOrAPipe) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    ProgressBar bar(file, 10);
    EXPECT_FALSE(bar.active());
    for (int i = 0; i < 10; ++i) {
        bar.rowDone();
    }
    bar.finish();
    EXPECT_EQ(0L, std::ftell(file));
    std::fclose(file);
}

const char* const Scene =
    "ORV-raytracer 1.0\n"
    "point_light { position = (2, 4, 5); color = (1, 1, 1); }\n"
    "sphere { material = { diffuse = (0.8, 0.3, 0.2); specular = (0.5, 0.5, 0.5); "
    "reflective = (0.3, 0.3, 0.3); shininess = 0.5; }; }\n";

// Runs orv with its standard error on a terminal of its own and returns all it wrote there.
std::string stderrOnATerminal(const std::string& dir, const std::string& args) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return "";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::unsetenv("DISPLAY");
        ::execl("/bin/sh", "sh", "-c",
                (std::string("exec '") + ORV_EXECUTABLE + "' " + args).c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::string seen;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) {
            break;  // EIO once the child has closed its side
        }
        seen.append(chunk, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return seen;
}

TEST(ProgressBarTest, BatchRenderOnATerminalDrawsOneLineAndErasesIt) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/ball.ray", Scene);
    for (const char* args : {"-r 5 -w 900 ball.ray ball.bmp", "-a -r 5 -w 600 ball.ray ball.bmp"}) {
        SCOPED_TRACE(args);
        const auto start = std::chrono::steady_clock::now();
        const std::string seen = stderrOnATerminal(dir, args);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Redrawn at most four times a second, the first time with the first row.
        size_t draws = 0;
        for (size_t at = seen.find("\r["); at != std::string::npos; at = seen.find("\r[", at + 1)) {
            ++draws;
        }
        EXPECT_GE(draws, 1u);
        EXPECT_LE(draws, 1 + static_cast<size_t>(seconds * 4) + 1) << seconds << " s";
        EXPECT_NE(std::string::npos, seen.find("rows/s")) << seen;
        EXPECT_NE(std::string::npos, seen.find("left")) << seen;
        EXPECT_EQ(std::string::npos, seen.find('\n')) << "the bar stays on one line: " << seen;
        // Erased at the end: the last thing written is a blank line, with the cursor back at its
        // start.
        const std::string erase = "\r" + std::string(80, ' ') + "\r";
        ASSERT_GE(seen.size(), erase.size());
        EXPECT_EQ(erase, seen.substr(seen.size() - erase.size()));
    }
}

TEST(ProgressBarTest, BatchRenderIntoAPipeWritesNothingButItsOwnLines) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/ball.ray", Scene);
    for (const char* args :
         {"-r 3 -w 300 ball.ray ball.bmp", "-a -j -r 3 -w 300 ball.ray ball.bmp"}) {
        SCOPED_TRACE(args);
        const RunResult r = runOrv(args, dir);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("", r.out);
    }
}

}  // namespace
