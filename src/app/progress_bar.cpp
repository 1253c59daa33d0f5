// Terminal progress bar for batch renders.
#include "app/progress_bar.h"

#include <unistd.h>

#include <cmath>
#include <string>

namespace {

constexpr long long RedrawIntervalNanos = 250'000'000;
constexpr int BarWidth = 30;

// Negative, NaN and anything above 359999 seconds (99:59:59) come out as dashes; the negated test
// is what catches NaN.
std::string clockText(double seconds) {
    if (!(seconds >= 0) || seconds > 359999) {
        return "--:--";
    }
    const long s = std::lround(seconds);
    char text[32];
    // Hours appear only when needed: 3725 gives "1:02:05", 125 gives "2:05".
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, int rows)
    : out(stream),
      total(rows),
      enabled(stream != nullptr && ::isatty(::fileno(stream)) == 1 && rows > 0),
      start(std::chrono::steady_clock::now()) {}

// For 30 of 120 rows after 10 seconds at width 30, 7 cells are filled (7.5 cut down) and the text
// reads 25%, 3.0 rows/s, 0:30 left. doneRows must stay within 0 to totalRows, or one of the two
// cell counts turns negative.
std::string ProgressBar::format(int doneRows, int totalRows, double seconds, int width) {
    const double fraction = totalRows > 0 ? static_cast<double>(doneRows) / totalRows : 1.0;
    const int filled = static_cast<int>(fraction * width);
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    const double rate = seconds > 0 ? doneRows / seconds : 0;
    // With no rate yet, -1 makes clockText print dashes.
    const double left = rate > 0 ? (totalRows - doneRows) / rate : -1;
    char text[128];
    std::snprintf(text, sizeof text, " %3d%%  %.1f rows/s  %s left",
                  static_cast<int>(fraction * 100), rate, clockText(left).c_str());
    return bar + text;
}

void ProgressBar::rowDone() {
    const int now = done.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!enabled) {
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // The deadline starts at 0, so the first finished row draws at once.
    long long due = nextDrawNanos.load(std::memory_order_relaxed);
    // One thread claims each redraw; the others go straight back to work.
    if (nanos < due || !nextDrawNanos.compare_exchange_strong(due, nanos + RedrawIntervalNanos)) {
        return;
    }
    // Winning the claim does not mean the previous drawer has finished, so the lock keeps lines
    // whole and guards drawn.
    std::lock_guard<std::mutex> lock(drawing);
    const std::string line = format(now, total, nanos * 1e-9, BarWidth);
    std::fprintf(out, "\r%s", line.c_str());
    std::fflush(out);
    drawn = true;
}

void ProgressBar::finish() {
    if (!enabled) {
        return;
    }
    std::lock_guard<std::mutex> lock(drawing);
    if (drawn) {
        // Blanks 80 columns and returns the cursor; clearing drawn makes a second call do nothing.
        std::fprintf(out, "\r%*s\r", 80, "");
        std::fflush(out);
        drawn = false;
    }
}
