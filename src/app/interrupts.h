// Ending the program in order when it is asked to stop by a signal (Ctrl+C, kill, a closed
// terminal).
#pragma once

#include <atomic>

/// Interrupts of a batch run: SIGINT, SIGTERM and SIGHUP, each unless the program was started
/// with it ignored (nohup, a background job). A run goes through three stages:
/// - until outputOpening(), nothing is made that could be left behind: a signal ends the
///   process at once, after one line on standard error;
/// - from outputOpening() until outputDone(), a signal only sets stopFlag(), which stops the
///   render and the write; the run then removes what it made and calls endInterrupted();
/// - after outputDone() the picture is in place and a signal ends the process at once,
///   saying nothing.
/// In every stage the process ends as interrupted programs do: by the signal itself, its
/// default action restored, so that a shell sees 128 + its number.
class BatchInterrupts {
public:
    /// Installs the handlers; outputName goes into the line the interrupt writes.
    static void watch(const char* programName, const char* outputName);
    /// The output file is about to be made: from now on a signal only sets the stop flag.
    static void outputOpening();
    /// The picture is in place.
    static void outputDone();
    /// Set by a signal once the output is being made; the render and the write watch it.
    static const std::atomic<bool>& stopFlag();
    /// Whether a signal has arrived since outputOpening().
    static bool interrupted();
    /// Writes the line saying that the run was interrupted and the picture not written, then
    /// ends the process by the signal that arrived.
    [[noreturn]] static void endInterrupted();
};

/// Interrupts of interactive mode: from now on SIGINT and SIGTERM (unless ignored at start)
/// each write one byte to a pipe, whose reading end this returns (non-blocking), for the event
/// loop to watch; -1 when no pipe can be made. drainInterruptPipe empties it.
int openInterruptPipe();
void drainInterruptPipe(int fd);
