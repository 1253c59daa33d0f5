// A one-line progress bar on a terminal for batch renders.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

/// Shows rows done, rows per second and the time left on one line of a terminal, redrawn at
/// most a few times per second and erased at the end. On anything but a terminal it writes
/// nothing at all, so scripts and logs stay clean.
class ProgressBar {
public:
    /// out is the stream to draw on (standard error in batch mode); total the number of rows.
    ProgressBar(std::FILE* out, int total);
    /// Whether the bar is drawn (the stream is a terminal).
    bool active() const { return enabled; }
    /// Records that one more row is finished; safe to call from several threads.
    void rowDone();
    /// Erases the bar.
    void finish();

    /// The bar's text for a state, without the line control characters.
    static std::string format(int done, int total, double seconds, int width);

private:
    std::FILE* out;
    int total;
    bool enabled;
    std::atomic<int> done{0};
    std::chrono::steady_clock::time_point start;
    std::atomic<long long> nextDrawNanos{0};
    std::mutex drawing;
    bool drawn = false;
};
