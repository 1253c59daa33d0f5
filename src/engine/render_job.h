// One interactive render traced on several threads while the interface thread stays free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class RayTracer;

/// Traces every pixel of the engine's prepared image on worker threads into a buffer of its
/// own; the thread that owns the interface copies finished rows into the engine's buffer with
/// publish(), so that buffer (drawn by the view, written by Save) is only ever touched by that
/// thread. Pixels are computed exactly as renderPixel computes them: with jitter off the
/// picture equals a single-threaded render, antialiased ones included (all corners are traced
/// first, then every pixel is refined from them).
class RenderJob {
public:
    /// The name every worker thread carries (as the system shows it, e.g. in /proc).
    static constexpr const char* ThreadName = "orv-render";

    /// The engine must have a scene and a prepared buffer; threads < 1 counts as 1.
    RenderJob(RayTracer& engine, int threads);
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;
    /// Stops and joins the workers.
    ~RenderJob();

    /// Starts the workers.
    void start();
    /// Asks the workers to stop; each finishes at most the pixel it is tracing.
    void requestStop() { stopping.store(true, std::memory_order_relaxed); }
    /// Waits for the workers to end.
    void join();
    /// Waits until every row is traced or the timeout has passed; true when finished.
    bool waitFor(double seconds);
    /// Whether the workers have ended (all rows traced, or stopped).
    bool finished() const { return activeWorkers.load(std::memory_order_acquire) == 0; }
    /// Rows finished so far.
    int rowsDone() const { return finishedRows.load(std::memory_order_acquire); }
    /// Copies the rows finished since the last call into the engine's buffer; returns the
    /// number of rows copied so far.
    int publish();
    /// Whether the job was made for the engine's current buffer (a load or another render
    /// since would have replaced it).
    bool stillCurrent() const;

private:
    void work(int index);
    bool claimRow(std::atomic<int>& next, int& row);

    RayTracer& engine;
    int threadCount;
    int width;
    int height;
    const unsigned char* targetBuffer;
    unsigned long generation;
    bool antialias;
    std::vector<unsigned char> pixels;
    std::unique_ptr<std::atomic<bool>[]> rowReady;
    std::vector<bool> rowPublished;
    std::vector<unsigned> jitterSeeds;
    int publishedRows = 0;
    std::atomic<int> nextCornerRow{0};
    std::atomic<int> cornerRowsDone{0};
    std::atomic<int> nextRow{0};
    std::atomic<int> finishedRows{0};
    std::atomic<int> activeWorkers{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
};
