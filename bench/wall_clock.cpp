// Runs a command and writes its wall time, to the microsecond, and its peak resident set.
//
//   orv_wall_clock REPORT COMMAND [ARGUMENT...]
//
// REPORT gets one line, "SECONDS MAX_RSS_KB", as /usr/bin/time -f "%e %M" would write it but
// with six decimals: the scaling rows compare runs of under two tenths of a second, where time's
// two decimals alone move a speed-up by a few per cent. The clock starts just before the fork
// and stops when the child has been reaped, so nothing of the calling script is counted. The
// exit status is the command's, or 128 plus the signal that ended it. Run it under timeout(1):
// the clock ignores the SIGTERM that timeout sends its process group, so that it still reaps
// the command and reports it ended by the signal.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s REPORT COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    signal(SIGTERM, SIG_IGN);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "%s: fork: %s\n", argv[0], std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
        reaped = wait4(child, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    const auto stop = std::chrono::steady_clock::now();
    if (reaped < 0) {
        std::fprintf(stderr, "%s: wait: %s\n", argv[0], std::strerror(errno));
        return 2;
    }
    const double seconds = std::chrono::duration<double>(stop - start).count();
    FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 2;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(report, "Command terminated by signal %d\n", WTERMSIG(status));
    }
    std::fprintf(report, "%.6f %ld\n", seconds, usage.ru_maxrss);
    std::fclose(report);
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
