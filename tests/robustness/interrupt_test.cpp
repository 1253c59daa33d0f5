// Batch runs stopped by a signal: nothing of the new picture may be left, an existing picture
// stays as it was, one line on standard error says so, and the process ends by the signal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::folderEntries;
using testing_support::makesUnnamedFiles;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

// A scene that takes long to render at a large width: a ball before a wall under many lights.
std::string slowScene() {
    std::string s =
        "ORV-raytracer 1.0\n"
        "camera { position = (0, 0, 5); viewdir = (0, 0, -1); updir = (0, 1, 0); }\n";
    for (int k = 0; k < 40; ++k) {
        s += "point_light { position = (" + std::to_string(k % 7 - 3) + ", " +
             std::to_string(k % 5 + 2) + ", " + std::to_string(k % 3 + 3) +
             "); colour = (0.02, 0.02, 0.02); }\n";
    }
    s += "material { name = m; diffuse = (0.8, 0.5, 0.3); }\nsphere { material = m; }\n"
         "translate (0, 0, -2, scale (20, square { material = m; }))\n";
    return s;
}

/// One run of the program in a folder of its own, started directly (not through a shell, which
/// would ignore SIGINT in a background job), with standard error kept in a file outside it.
class BatchRun {
public:
    BatchRun(const std::string& folder, const std::vector<std::string>& args, int ignoredSignal = 0)
        : dir(canonical(folder)), errPath(makeTempDir() + "/stderr") {
        // Everything the child needs is made here: after fork it only makes system calls.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("ORV_THREADS=", 0) != 0) {
                env.push_back(entry);
            }
        }
        env.push_back("ORV_THREADS=2");
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ORV_EXECUTABLE));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0) {
                ::_exit(120);
            }
            for (int s : {SIGINT, SIGTERM, SIGHUP}) {
                ::signal(s, s == ignoredSignal ? SIG_IGN : SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(err, 2);
            ::execve(ORV_EXECUTABLE, argv.data(), envp.data());
            ::_exit(121);
        }
        // Until the program runs, the child still holds this process's files.
        const std::string program = canonical(ORV_EXECUTABLE);
        waitFor([&] {
            char exe[4096];
            const ssize_t n =
                ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
            return n > 0 && std::string(exe, static_cast<size_t>(n)) == program;
        });
    }
    ~BatchRun() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    /// The size of the file the program holds open for writing in its folder (the picture
    /// being made), or -1 while it holds none.
    long long outputSize() const {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        long long size = -1;
        if (DIR* d = ::opendir(fds.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string fd = fds + "/" + e->d_name;
                char target[4096];
                const ssize_t n = ::readlink(fd.c_str(), target, sizeof target - 1);
                struct stat st;
                if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(dir + "/", 0) == 0 &&
                    std::string(target, static_cast<size_t>(n)).find(".ray") == std::string::npos &&
                    ::stat(fd.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    size = static_cast<long long>(st.st_size);
                }
            }
            ::closedir(d);
        }
        return size;
    }
    /// Whether the program holds the named file of its folder open.
    bool holds(const std::string& name) const {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        bool found = false;
        if (DIR* d = ::opendir(fds.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                char target[4096];
                const ssize_t n =
                    ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
                found = found ||
                        (n > 0 && std::string(target, static_cast<size_t>(n)) == dir + "/" + name);
            }
            ::closedir(d);
        }
        return found;
    }
    bool running() {
        if (reaped) {
            return false;
        }
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid) {
            reaped = true;
            status = s;
            return false;
        }
        return true;
    }
    /// Polls until the condition holds or the program has ended; false after 10 s or an end.
    template <typename Condition>
    bool waitFor(Condition condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            if (condition()) {
                return true;
            }
            if (!running()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    /// Waits for the end and returns the raw wait status.
    int end() {
        if (!reaped) {
            ::waitpid(pid, &status, 0);
            reaped = true;
        }
        return status;
    }
    std::string err() const { return readFile(errPath); }

    pid_t pid = -1;

private:
    static std::string canonical(const std::string& path) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        const std::string out = resolved != nullptr ? resolved : path;
        std::free(resolved);
        return out;
    }

    std::string dir;
    std::string errPath;
    bool reaped = false;
    int status = 0;
};

const char* nameOf(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// A render far longer than any test waits: 3000 x 3000 under forty lights.
const std::vector<std::string> LongRender = {"-w", "3000", "scene.ray", "out.bmp"};

TEST(InterruptTest, SignalsLeaveNoPictureAndEndTheProcess) {
    enum class Point { ReadingTheScene, RenderStarted, RowsInTheFile };
    struct Case {
        const char* name;
        Point point;
    };
    const Case points[] = {{"while the scene is read", Point::ReadingTheScene},
                           {"as the render starts", Point::RenderStarted},
                           {"with rows already in the new file", Point::RowsInTheFile}};
    for (const Case& c : points) {
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer holds a signal back until the call it arrived in returns, and
        // restarts a read that waits for data, so the reading run would wait forever.
        if (c.point == Point::ReadingTheScene) {
            continue;
        }
#endif
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(signal));
            const std::string dir = makeTempDir();
            writeFile(dir + "/out.bmp", "an older picture");
            int writer = -1;
            if (c.point == Point::ReadingTheScene) {
                // A FIFO with a writer that never ends the scene: the reader waits in read().
                ASSERT_EQ(0, ::mkfifo((dir + "/scene.ray").c_str(), 0600));
                writer = ::open((dir + "/scene.ray").c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(writer, 0);
                ASSERT_EQ(18, ::write(writer, "ORV-raytracer 1.0\n", 18));
            } else {
                writeFile(dir + "/scene.ray", slowScene());
            }
            const std::vector<std::string> before = folderEntries(dir);
            BatchRun run(dir, LongRender);
            bool reached = false;
            switch (c.point) {
                case Point::ReadingTheScene:
                    reached = run.waitFor([&] { return run.holds("scene.ray"); });
                    break;
                case Point::RenderStarted:
                    reached = run.waitFor([&] { return run.outputSize() >= 0; });
                    break;
                case Point::RowsInTheFile:
                    reached = run.waitFor([&] { return run.outputSize() > 54; });
                    break;
            }
            ASSERT_TRUE(reached) << "the run did not get there; stderr: " << run.err();
            ASSERT_EQ(0, ::kill(run.pid, signal));
            const int status = run.end();
            if (writer >= 0) {
                ::close(writer);
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
                << "ended by the signal, which a shell shows as " << 128 + signal
                << "; wait status " << status;
            EXPECT_EQ(std::string(ORV_EXECUTABLE) + ": interrupted by " + nameOf(signal) +
                          "; the picture was not written to out.bmp\n",
                      run.err());
            EXPECT_EQ("an older picture", readFile(dir + "/out.bmp"));
            EXPECT_EQ(before, folderEntries(dir)) << "nothing left beside it";
        }
    }
}

TEST(InterruptTest, SignalsIgnoredAtStartStayIgnored) {
    // As under nohup: the hang-up does not stop the render, which writes its picture.
    const std::string dir = makeTempDir();
    writeFile(dir + "/scene.ray", slowScene());
    BatchRun run(dir, {"-w", "400", "scene.ray", "out.bmp"}, SIGHUP);
    ASSERT_TRUE(run.waitFor([&] { return run.outputSize() >= 0; })) << run.err();
    ASSERT_EQ(0, ::kill(run.pid, SIGHUP));
    const int status = run.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ("", run.err());
    EXPECT_EQ(54u + 1200 * 400, readFile(dir + "/out.bmp").size());
    EXPECT_EQ((std::vector<std::string>{"out.bmp", "scene.ray"}), folderEntries(dir));
}

TEST(InterruptTest, KilledRunLeavesNothing) {
    const std::string dir = makeTempDir();
    if (!makesUnnamedFiles(dir)) {
        GTEST_SKIP() << "the file system of " << dir
                     << " makes no unnamed files (O_TMPFILE), so a killed run leaves its "
                        "temporary file";
    }
    writeFile(dir + "/scene.ray", slowScene());
    writeFile(dir + "/out.bmp", "an older picture");
    BatchRun run(dir, LongRender);
    ASSERT_TRUE(run.waitFor([&] { return run.outputSize() > 54; })) << run.err();
    ASSERT_EQ(0, ::kill(run.pid, SIGKILL));
    const int status = run.end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ("an older picture", readFile(dir + "/out.bmp"));
    EXPECT_EQ((std::vector<std::string>{"out.bmp", "scene.ray"}), folderEntries(dir));
}

}  // namespace
