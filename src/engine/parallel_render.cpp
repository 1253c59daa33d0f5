// Multi-threaded row rendering.
#include "engine/parallel_render.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "engine/ray_tracer.h"
#include "engine/render_pass.h"
#include "util/worker_threads.h"

namespace {

// The last TailRowsPerThread rows per thread are traced in up to PartsPerTailRow parts of at
// least MinPartWidth pixels.
constexpr int TailRowsPerThread = 2;
constexpr int PartsPerTailRow = 8;
constexpr int MinPartWidth = 32;

}  // namespace

int renderThreadCount(std::string* error) {
    const char* text = std::getenv("ORV_THREADS");
    if (text == nullptr) {
        const unsigned n = std::thread::hardware_concurrency();
        return n == 0 ? 1 : static_cast<int>(n);
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < 1 || v > 4096) {
        if (error) {
            *error = std::string("ORV_THREADS must be a whole number from 1 to 4096, not \"") +
                     text + "\"";
        }
        return 0;
    }
    return static_cast<int>(v);
}

void renderAllRows(RayTracer& engine, int start, int stop, int threads,
                   const RenderSettings& settings, const std::atomic<bool>* stopFlag,
                   const std::function<void(int row)>& rowDone) {
    const int end = stop < engine.bufferHeight ? stop : engine.bufferHeight;
    if (start < 0) {
        start = 0;
    }
    if (start >= end) {
        return;
    }
    RenderPass pass(engine);
    unsigned char* const image = engine.buffer.get();
    // No more threads than rows; should the system grant fewer, the ones running share them.
    const int rows = end - start;
    const int count = threads < 1 ? 1 : threads < rows ? threads : rows;
    const int width = pass.width();
    // The last rows are handed out in parts where pixels may be traced apart, so that the
    // threads run out of work together instead of waiting for the one on the last whole row.
    const int parts = count > 1 && pass.rowsDivisible(settings)
                          ? std::max(1, std::min(PartsPerTailRow, width / MinPartWidth))
                          : 1;
    const int tailRows = parts > 1 ? std::min(rows, TailRowsPerThread * count) : 0;
    const int wholeRows = rows - tailRows;
    const int units = wholeRows + tailRows * parts;
    // Parts of each tail row still to trace; the thread that traces its last reports it.
    std::unique_ptr<std::atomic<int>[]> partsLeft(
        new std::atomic<int>[tailRows > 0 ? tailRows : 1]);
    for (int k = 0; k < tailRows; ++k) {
        partsLeft[k].store(parts, std::memory_order_relaxed);
    }
    std::atomic<int> nextUnit{0};
    auto worker = [&] {
        for (;;) {
            if (stopFlag && stopFlag->load(std::memory_order_relaxed)) {
                return;
            }
            const int u = nextUnit.fetch_add(1, std::memory_order_relaxed);
            if (u >= units) {
                return;
            }
            if (u < wholeRows) {
                const int j = start + u;
                if (pass.renderRow(j, image, settings, stopFlag) < width && stopFlag &&
                    stopFlag->load(std::memory_order_relaxed)) {
                    return;
                }
                if (rowDone) {
                    rowDone(j);
                }
                continue;
            }
            const int k = (u - wholeRows) / parts;
            const int part = (u - wholeRows) % parts;
            const int j = start + wholeRows + k;
            const int first = static_cast<int>(static_cast<long long>(width) * part / parts);
            const int last = static_cast<int>(static_cast<long long>(width) * (part + 1) / parts);
            if (pass.renderRowPart(j, first, last, image, settings, stopFlag) < last - first &&
                stopFlag && stopFlag->load(std::memory_order_relaxed)) {
                return;
            }
            // The last part's thread sees every part's pixels through the count.
            if (partsLeft[k].fetch_sub(1, std::memory_order_acq_rel) == 1 && rowDone) {
                rowDone(j);
            }
        }
    };
    runOnThreads(static_cast<size_t>(count), worker);
}
