// Signal handlers that stop a run in order. Everything a handler does is async-signal-safe:
// atomic stores, write(2), sigaction, raise.
#include "app/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The stages of a batch run, as BatchInterrupts describes them.
enum Stage : int { NothingMade = 0, OutputOpen = 1, OutputDone = 2 };

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs lock-free atomics");

constexpr int BatchSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int InteractiveSignals[] = {SIGINT, SIGTERM};

std::atomic<int> stage{NothingMade};
std::atomic<bool> stopRequested{false};
std::atomic<int> arrivedSignal{0};

// The line for each batch signal, made before any can arrive, since a handler may not format.
char lines[3][1024];
std::size_t lineLengths[3];

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

int lineIndex(int signal) {
    for (int k = 0; k < 3; ++k) {
        if (BatchSignals[k] == signal) {
            return k;
        }
    }
    return -1;
}

void writeLine(int signal) {
    const int k = lineIndex(signal);
    if (k < 0) {
        return;
    }
    const char* p = lines[k];
    std::size_t left = lineLengths[k];
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Ends the process by the signal: its default action back, and the signal sent again. Raised
// inside its own handler the signal is blocked, so it is delivered when the handler returns;
// elsewhere it is unblocked first.
void endBySignal(int signal) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

void batchHandler(int signal) {
    const int saved = errno;
    switch (stage.load()) {
        case NothingMade:
            writeLine(signal);
            endBySignal(signal);
            break;
        case OutputOpen:
            if (arrivedSignal.load() == 0) {
                arrivedSignal.store(signal);
            }
            stopRequested.store(true);
            break;
        default:
            endBySignal(signal);
            break;
    }
    errno = saved;
}

// Installs handler for signal unless the program was started with the signal ignored. With
// restart, calls in progress (reads, writes, waits) go on rather than fail with EINTR. A batch
// run does without: its scene reads and picture writes retry after EINTR, anything else that
// fails then belongs to a run being stopped anyway, and a read from a FIFO that never ends
// must return for the handler to run where it is deferred to the end of the call (as
// ThreadSanitizer does).
void handle(int signal, void (*handler)(int), bool restart) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    ::sigaction(signal, &action, nullptr);
}

int pipeWriteEnd = -1;

void interactiveHandler(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; this one may go.
    if (::write(pipeWriteEnd, &byte, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

void BatchInterrupts::watch(const char* programName, const char* outputName) {
    for (int k = 0; k < 3; ++k) {
        const int n = std::snprintf(lines[k], sizeof lines[k],
                                    "%s: interrupted by %s; the picture was not written to %s\n",
                                    programName, signalName(BatchSignals[k]), outputName);
        lineLengths[k] = n < 0 ? 0 : std::strlen(lines[k]);
        if (n >= static_cast<int>(sizeof lines[k]) && lineLengths[k] > 0) {
            lines[k][lineLengths[k] - 1] = '\n';
        }
    }
    for (int signal : BatchSignals) {
        handle(signal, batchHandler, false);
    }
}

void BatchInterrupts::outputOpening() { stage.store(OutputOpen); }

void BatchInterrupts::outputDone() {
    stage.store(OutputDone);
    // A signal that came while the file was put in place ends the run now.
    if (arrivedSignal.load() != 0) {
        endBySignal(arrivedSignal.load());
    }
}

const std::atomic<bool>& BatchInterrupts::stopFlag() { return stopRequested; }

bool BatchInterrupts::interrupted() { return stopRequested.load(); }

void BatchInterrupts::endInterrupted() {
    const int signal = arrivedSignal.load();
    std::fflush(stderr);
    writeLine(signal);
    endBySignal(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Not reached unless the signal could not end the process.
    std::_Exit(128 + signal);
}

int openInterruptPipe() {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    pipeWriteEnd = ends[1];
    for (int signal : InteractiveSignals) {
        handle(signal, interactiveHandler, true);
    }
    return ends[0];
}

void drainInterruptPipe(int fd) {
    unsigned char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}
