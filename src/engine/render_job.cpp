// Multi-threaded interactive renders with rows handed to the interface thread when done.
#include "engine/render_job.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "settings/trace_controls.h"
#include "engine/jitter.h"
#include "engine/ray_tracer.h"

RenderJob::RenderJob(RayTracer& rayTracer, int threads)
    : engine(rayTracer),
      threadCount(threads < 1 ? 1 : threads),
      width(rayTracer.bufferWidth),
      height(rayTracer.bufferHeight),
      targetBuffer(rayTracer.buffer.get()),
      generation(rayTracer.bufferGeneration),
      antialias(settings::antialias() && rayTracer.cornerCacheMatches()),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0),
      rowReady(new std::atomic<bool>[static_cast<size_t>(height)]),
      rowPublished(static_cast<size_t>(height), false),
      jitterSeeds(static_cast<size_t>(threadCount)) {
    for (int j = 0; j < height; ++j) {
        rowReady[j].store(false, std::memory_order_relaxed);
    }
    // Drawn from the process's generator, which is never reseeded, so that every render
    // jitters differently, as a single-threaded one drawing from rand() itself does.
    for (unsigned& seed : jitterSeeds) {
        seed = static_cast<unsigned>(std::rand());
    }
}

RenderJob::~RenderJob() {
    requestStop();
    join();
}

void RenderJob::start() {
    activeWorkers.store(threadCount, std::memory_order_release);
    workers.reserve(static_cast<size_t>(threadCount));
    for (int t = 0; t < threadCount; ++t) {
        try {
            workers.emplace_back(&RenderJob::work, this, t);
        } catch (const std::system_error&) {
            // The system grants no more threads: the ones running share the rows. With none
            // at all the job ends at once with nothing traced.
            if (activeWorkers.fetch_sub(threadCount - t, std::memory_order_acq_rel) ==
                threadCount - t) {
                std::lock_guard<std::mutex> lock(doneMutex);
                doneSignal.notify_all();
            }
            break;
        }
    }
}

void RenderJob::join() {
    for (auto& w : workers) {
        if (w.joinable()) {
            w.join();
        }
    }
    workers.clear();
}

bool RenderJob::claimRow(std::atomic<int>& next, int& row) {
    if (stopping.load(std::memory_order_relaxed)) {
        return false;
    }
    row = next.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void RenderJob::work(int index) {
    // The name tells render threads apart from the toolkit's and the GL driver's.
    pthread_setname_np(pthread_self(), ThreadName);
    useThreadJitter(jitterSeeds[static_cast<size_t>(index)]);
    const bool hasScene = engine.scene != nullptr && width > 0;
    if (hasScene && antialias) {
        // Every corner first: corner row cy holds the corners along the bottom of pixel row cy.
        int cy;
        while (claimRow(nextCornerRow, cy) && cy <= height) {
            for (int cx = 0; cx <= width && !stopping.load(std::memory_order_relaxed); ++cx) {
                engine.traceCorner(cx, cy);
            }
            cornerRowsDone.fetch_add(1, std::memory_order_acq_rel);
        }
        // Refinement reads corners traced by other threads: wait until all are there.
        while (cornerRowsDone.load(std::memory_order_acquire) < height + 1 &&
               !stopping.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
    }
    int j;
    while (hasScene && claimRow(nextRow, j) && j < height) {
        bool complete = true;
        for (int i = 0; i < width; ++i) {
            if (stopping.load(std::memory_order_relaxed)) {
                complete = false;
                break;
            }
            const Vec3 color =
                antialias ? engine.refinedPixelColor(i, j) : engine.plainPixelColor(i, j);
            engine.storePixel(i, j, color, pixels.data());
        }
        if (!complete) {
            break;
        }
        rowReady[j].store(true, std::memory_order_release);
        finishedRows.fetch_add(1, std::memory_order_acq_rel);
    }
    if (activeWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(doneMutex);
        doneSignal.notify_all();
    }
}

bool RenderJob::waitFor(double seconds) {
    std::unique_lock<std::mutex> lock(doneMutex);
    doneSignal.wait_for(lock, std::chrono::duration<double>(seconds),
                        [this] { return finished(); });
    return finished();
}

bool RenderJob::stillCurrent() const {
    return engine.bufferGeneration == generation && engine.buffer.get() == targetBuffer &&
           targetBuffer != nullptr;
}

int RenderJob::publish() {
    if (!stillCurrent()) {
        return publishedRows;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int j = 0; j < height; ++j) {
        if (!rowPublished[j] && rowReady[j].load(std::memory_order_acquire)) {
            std::memcpy(engine.buffer.get() + j * rowBytes, pixels.data() + j * rowBytes,
                        rowBytes);
            rowPublished[j] = true;
            ++publishedRows;
        }
    }
    return publishedRows;
}
