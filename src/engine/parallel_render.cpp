// Multi-threaded row rendering.
#include "engine/parallel_render.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/ray_tracer.h"
#include "engine/render_pass.h"
#include "util/worker_threads.h"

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
                   const std::atomic<bool>* stopFlag, const std::function<void(int row)>& rowDone) {
    const int end = stop < engine.bufferHeight ? stop : engine.bufferHeight;
    if (start < 0) {
        start = 0;
    }
    if (start >= end) {
        return;
    }
    RenderPass pass(engine);
    unsigned char* const image = engine.buffer.get();
    std::atomic<int> nextRow{start};
    auto worker = [&] {
        for (;;) {
            if (stopFlag && stopFlag->load(std::memory_order_relaxed)) {
                return;
            }
            const int j = nextRow.fetch_add(1, std::memory_order_relaxed);
            if (j >= end) {
                return;
            }
            if (pass.renderRow(j, image, stopFlag) < pass.width() && stopFlag &&
                stopFlag->load(std::memory_order_relaxed)) {
                return;
            }
            if (rowDone) {
                rowDone(j);
            }
        }
    };
    // No more threads than rows; should the system grant fewer, the ones running share them.
    const int rows = end - start;
    const int count = threads < 1 ? 1 : threads < rows ? threads : rows;
    runOnThreads(static_cast<size_t>(count), worker);
}
