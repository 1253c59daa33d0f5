// One interactive render traced on several threads while the interface thread stays free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render_pass.h"
#include "settings/render_settings.h"

class RayTracer;

/// Traces every pixel of the engine's prepared image on worker threads into a buffer of its
/// own; the thread that owns the interface copies what is ready into the engine's buffer with
/// publish(), so that buffer (drawn by the view, written by Save) is only ever touched by that
/// thread. The rows are traced as one RenderPass: bottom to top on every thread, the settings
/// taken from the job's source as each row begins (so a change made while the job runs holds
/// from the next row on), jitter drawn per row, so the picture does not depend on the thread
/// count and equals a single-threaded render's whenever jitter is off and the settings stay.
///
/// A progressive job first traces coarse pictures of the whole frame, one sample per 8 x 8
/// block, then per 4 x 4 and per 2 x 2 block (each sample the one the block's lower-left pixel
/// takes without antialiasing), and then the full picture, which equals the one a plain job
/// gives. A finer pass or the full picture takes a coarser sample instead of tracing it again
/// only when its row is traced with the very settings the sample was traced with, so no row
/// mixes samples of two settings.
class RenderJob {
public:
    /// Where the job takes its settings from: called as each row begins, on the worker thread
    /// that traces it, so it must be safe to call from any thread.
    using SettingsSource = std::function<RenderSettings()>;

    /// The name every worker thread carries (as the system shows it, e.g. in /proc).
    static constexpr const char* ThreadName = "orv-render";
    /// Block sizes of the coarse passes of a progressive job, largest first.
    static constexpr int CoarseBlocks[] = {8, 4, 2};
    static constexpr int CoarsePasses = 3;

    /// The engine must have a scene and a prepared buffer; threads < 1 counts as 1.
    RenderJob(RayTracer& engine, int threads, SettingsSource settings, bool progressive = false);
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
    /// Rows of the full picture finished so far.
    int rowsDone() const { return finishedRows.load(std::memory_order_acquire); }
    /// Copies what is ready since the last call into the engine's buffer: the first coarse
    /// picture once all of it is traced (so the view changes from the picture it showed to
    /// the new one at once), then the finer blocks and the finished rows as they come; once
    /// the workers are joined also the traced part of each row they were on. Returns the
    /// number of full rows copied so far.
    int publish();
    /// How many coarse passes have been copied in full so far (0 to CoarsePasses).
    int coarsePassesShown() const { return shownPasses; }
    /// The picture of coarse pass p (each block filled with its sample), laid out like the
    /// engine's buffer; false until publish() has shown all of that pass.
    bool coarsePicture(int p, std::vector<unsigned char>& picture) const;
    /// Whether the last publish() copied anything.
    bool publishedNew() const { return changed; }
    /// Whether the job was made for the engine's current buffer (a load or another render
    /// since would have replaced it).
    bool stillCurrent() const;

private:
    void work(int index);
    bool claim(std::atomic<int>& next, int& value);
    bool waitForFlag(const std::atomic<bool>& flag);
    void traceCoarseRow(int pass, int blockRow);
    struct Coarse;
    /// The cells of row r of a coarse pass whose block row starts at image row bj, those of
    /// coarser (when given) taken from it, the others sampled together; returns early when
    /// stopped before a cell, with false.
    bool traceCoarseCells(Coarse& c, int r, int bj, const Coarse* coarser,
                          const RenderSettings& settings);
    int traceFullRow(int j);
    void copyCoarseRow(int pass, int blockRow);

    RayTracer& engine;
    SettingsSource settingsSource;
    int threadCount;
    bool progressive;
    int width;
    int height;
    const unsigned char* targetBuffer;
    unsigned long generation;
    RenderPass pass;
    std::vector<unsigned char> pixels;
    /// Pixels stored from the left of each row of the full picture, and whether it is whole.
    std::unique_ptr<std::atomic<int>[]> rowPixels;
    std::unique_ptr<std::atomic<bool>[]> rowReady;
    std::vector<bool> rowPublished;
    /// Per coarse pass: the samples, one per block, which rows of blocks are traced and the
    /// settings each row of blocks was traced with (valid once the row is ready).
    struct Coarse {
        int block = 0;
        int columns = 0;
        int rows = 0;
        std::vector<unsigned char> samples;
        std::vector<RenderSettings> rowSettings;
        std::unique_ptr<std::atomic<bool>[]> rowReady;
        std::vector<bool> rowPublished;
        int published = 0;
        std::atomic<int> nextRow{0};
        std::atomic<int> rowsDone{0};
    };
    Coarse coarse[CoarsePasses];
    /// The finest pass shown in each image row: -1 none, 0 to CoarsePasses - 1, CoarsePasses
    /// for the row of the full picture.
    std::vector<int> shownLevel;
    int shownPasses = 0;
    bool changed = false;
    bool partsPublished = false;
    bool joined = false;
    int publishedRows = 0;
    std::atomic<int> nextRow{0};
    std::atomic<int> finishedRows{0};
    std::atomic<int> activeWorkers{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
    std::mutex doneMutex;
    std::condition_variable doneSignal;
};
