// Multi-threaded interactive renders with rows handed to the interface thread when done.
#include "engine/render_job.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "engine/jitter.h"
#include "engine/ray_tracer.h"

namespace {

// Coarse samples draw their jitter from sequences of their own, apart from the full picture's.
constexpr unsigned CoarseSeedMix = 0x5bd1e995u;

}  // namespace

// Remembers the engine's buffer pointer, size and generation, so that publish can later tell
// whether the engine has moved on to another image. Workers trace into the job's own pixels and
// samples; no thread runs until start. The initialisers of pixels and the row arrays read width
// and height, so those two members must be declared before them.
RenderJob::RenderJob(RayTracer& rayTracer, int threads, SettingsSource settings,
                     bool progressiveJob)
    : engine(rayTracer),
      settingsSource(std::move(settings)),
      threadCount(threads < 1 ? 1 : threads),
      progressive(progressiveJob),
      width(rayTracer.bufferWidth),
      height(rayTracer.bufferHeight),
      targetBuffer(rayTracer.buffer.get()),
      generation(rayTracer.bufferGeneration),
      pass(rayTracer),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0),
      rowPixels(new std::atomic<int>[static_cast<size_t>(height)]),
      rowReady(new std::atomic<bool>[static_cast<size_t>(height)]),
      rowPublished(static_cast<size_t>(height), false),
      shownLevel(static_cast<size_t>(height), -1) {
    // The arrays of atomics come from new without initial values, so they are set here. Relaxed
    // stores are enough because no worker exists yet.
    for (int j = 0; j < height; ++j) {
        rowPixels[j].store(0, std::memory_order_relaxed);
        rowReady[j].store(false, std::memory_order_relaxed);
    }
    if (progressive) {
        for (int p = 0; p < CoarsePasses; ++p) {
            Coarse& c = coarse[p];
            c.block = CoarseBlocks[p];
            // Rounded up, so that a partial block at the edge gets a cell too: a width of 10 with
            // blocks of 4 gives (10 + 3) / 4 = 3 columns, the last covering two pixels.
            c.columns = (width + c.block - 1) / c.block;
            c.rows = (height + c.block - 1) / c.block;
            c.samples.assign(static_cast<size_t>(c.columns) * static_cast<size_t>(c.rows) * 3, 0);
            c.rowSettings.resize(static_cast<size_t>(c.rows));
            c.rowReady.reset(new std::atomic<bool>[static_cast<size_t>(c.rows)]);
            for (int r = 0; r < c.rows; ++r) {
                c.rowReady[r].store(false, std::memory_order_relaxed);
            }
            c.rowPublished.assign(static_cast<size_t>(c.rows), false);
        }
    }
}

RenderJob::~RenderJob() {
    // Without the stop request, join would wait for the rest of the render. The workers use this
    // object's members and must have ended before those are destroyed.
    requestStop();
    join();
}

void RenderJob::start() {
    // The full count is set before the first thread starts, so that quick workers cannot bring it
    // to zero while others are still being created. If 8 are wanted and the fourth is refused (t =
    // 3), 5 are taken off and the three running workers count down the rest.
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
                // waitFor tests its condition under this mutex. Taking it before notifying keeps
                // the signal from falling between a waiter's test and its sleep, where it would be
                // lost.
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
    // joined lets publish read rowPixels and show partly traced rows. A second call finds no
    // workers and leaves it as it was.
    if (!workers.empty()) {
        joined = true;
    }
    workers.clear();
}

bool RenderJob::claim(std::atomic<int>& next, int& value) {
    if (stopping.load(std::memory_order_relaxed)) {
        return false;
    }
    // The value may lie past the last row, so the caller must check it against its own bound.
    // Relaxed order is enough to give each claim a different number; the traced data is handed
    // over through the ready flags instead.
    value = next.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Returns false when the job is stopped first: a worker that gives up its row never sets the flag,
// so the wait has to watch stopping as well. The acquire load pairs with the release store in
// traceCoarseRow, making the row's samples and settings visible. Waits go only from finer work to
// coarser, so threads cannot wait for each other in a circle.
bool RenderJob::waitForFlag(const std::atomic<bool>& flag) {
    // The rows waited for were claimed earlier by threads that are tracing them now.
    while (!flag.load(std::memory_order_acquire)) {
        if (stopping.load(std::memory_order_relaxed)) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Samples the lower-left pixel of each block in row r of pass p. A return before the end leaves
// rowReady unset, so an incomplete row is neither shown nor reused.
void RenderJob::traceCoarseRow(int p, int r) {
    Coarse& c = coarse[p];
    const int bj = r * c.block;
    // Blocks whose lower-left pixel the coarser pass sampled take its sample, when that was
    // traced with the settings this row is traced with.
    const Coarse* coarser = p > 0 ? &coarse[p - 1] : nullptr;
    // With blocks of 2 after blocks of 4, pixel rows 0, 4 and 8 are shared with the coarser pass,
    // while rows 2 and 6 are sampled in full.
    const bool sharedRow = coarser != nullptr && bj % coarser->block == 0;
    if (sharedRow && !waitForFlag(coarser->rowReady[bj / coarser->block])) {
        return;
    }
    // Read once per row, after any wait, so that one row never mixes settings and a change takes
    // effect from the next row started.
    const RenderSettings settings = settingsSource();
    const bool reuseRow =
        sharedRow && coarser->rowSettings[static_cast<size_t>(bj / coarser->block)] == settings;
    // The row number differs for each pass and row because bj stays below height: with a height of
    // 100, pass 0 uses numbers up to 99 and pass 1 starts at 101.
    JitterSequence sequence(pass.jitterSeed() ^ CoarseSeedMix, p * (height + 1) + bj,
                            JitterStream::Pixels);
    ThreadJitter use(sequence);
    if (engine.samplesTogether()) {
        if (!traceCoarseCells(c, r, bj, reuseRow ? coarser : nullptr, settings)) {
            return;
        }
    } else {
        for (int col = 0; col < c.columns; ++col) {
            if (stopping.load(std::memory_order_relaxed)) {
                return;
            }
            const int bi = col * c.block;
            unsigned char* cell = c.samples.data() + 3 * (static_cast<size_t>(r) * c.columns + col);
            if (reuseRow && bi % coarser->block == 0) {
                const unsigned char* from =
                    coarser->samples.data() +
                    3 * (static_cast<size_t>(bj / coarser->block) * coarser->columns +
                         bi / coarser->block);
                std::memcpy(cell, from, 3);
            } else {
                // Pixel (0, 0) of an image of the engine's size is the cell's three bytes.
                engine.storePixel(0, 0, engine.plainPixelColor(bi, bj, settings), cell);
            }
        }
    }
    // The settings must be in place before the flag is set, since finer rows and traceFullRow
    // compare them as soon as they see it.
    c.rowSettings[static_cast<size_t>(r)] = settings;
    c.rowReady[r].store(true, std::memory_order_release);
    c.rowsDone.fetch_add(1, std::memory_order_acq_rel);
}

// Fills row r of the pass, taking over what it can from coarser, or sampling all cells when that
// is null. Returns false when stopped, with the row incomplete.
bool RenderJob::traceCoarseCells(Coarse& c, int r, int bj, const Coarse* coarser,
                                 const RenderSettings& settings) {
    // The cells a coarser row gives are copied; the others are sampled eight at a time, in
    // order, so that their jitter draws come as one at a time would draw them.
    int pending[MaxPacketRays];
    int n = 0;
    auto flush = [&] {
        double xs[MaxPacketRays], ys[MaxPacketRays];
        Vec3 colors[MaxPacketRays];
        for (int k = 0; k < n; ++k) {
            // The same division as in plainPixelColors, so that a cell gets exactly the colour of
            // its pixel; traceFullRow relies on this when it copies cells. Column 3 of blocks of 4
            // in a width of 256 is sampled at 12 / 256.
            xs[k] = static_cast<double>(pending[k] * c.block) / width;
            ys[k] = static_cast<double>(bj) / height;
        }
        engine.sampleGroup(*engine.scene, xs, ys, n, colors, settings);
        for (int k = 0; k < n; ++k) {
            unsigned char* cell =
                c.samples.data() + 3 * (static_cast<size_t>(r) * c.columns + pending[k]);
            engine.storePixel(0, 0, colors[k], cell);
        }
        n = 0;
    };
    for (int col = 0; col < c.columns; ++col) {
        if (stopping.load(std::memory_order_relaxed)) {
            return false;
        }
        const int bi = col * c.block;
        if (coarser != nullptr && bi % coarser->block == 0) {
            const unsigned char* from =
                coarser->samples.data() +
                3 * (static_cast<size_t>(bj / coarser->block) * coarser->columns +
                     bi / coarser->block);
            std::memcpy(c.samples.data() + 3 * (static_cast<size_t>(r) * c.columns + col), from, 3);
            continue;
        }
        pending[n++] = col;
        if (n == MaxPacketRays) {
            flush();
        }
    }
    // The last group may be short: ten cells to sample make one group of eight and one of two.
    if (n > 0) {
        flush();
    }
    return true;
}

// Returns how many pixels from the left edge are stored in pixels: width for a finished row, fewer
// when stopped. publish uses that count to show the traced part.
int RenderJob::traceFullRow(int j) {
    // The last coarse pass sampled every pixel with even coordinates exactly as a plain row
    // without jitter does; an even row traced with the settings of its row of samples takes
    // them instead of tracing them again.
    const RenderSettings settings = settingsSource();
    const Coarse& finest = coarse[CoarsePasses - 1];
    const bool mayReuse =
        progressive && finest.block == 2 && j % 2 == 0 && !settings.antialias && !settings.jitter;
    if (mayReuse && !waitForFlag(finest.rowReady[j / 2])) {
        return 0;
    }
    // The order of the tests matters: when mayReuse is false the flag was not waited for, and
    // another thread may still be writing these settings.
    if (!mayReuse || finest.rowSettings[static_cast<size_t>(j / 2)] != settings) {
        return pass.renderRow(j, pixels.data(), settings, &stopping);
    }
    JitterSequence sequence(pass.jitterSeed(), j, JitterStream::Pixels);
    ThreadJitter use(sequence);
    if (engine.samplesTogether()) {
        // Sixteen pixels at a time: their eight odd ones traced together, the even ones copied.
        for (int i = 0; i < width; i += 2 * MaxPacketRays) {
            // Stopping is noticed between groups, so i counts pixels that are all stored.
            if (stopping.load(std::memory_order_relaxed)) {
                return i;
            }
            // In a width of 20 the second group runs from 16 to 20 and samples pixels 17 and 19.
            const int end = width - i < 2 * MaxPacketRays ? width : i + 2 * MaxPacketRays;
            double xs[MaxPacketRays], ys[MaxPacketRays];
            Vec3 colors[MaxPacketRays];
            int n = 0;
            for (int odd = i + 1; odd < end; odd += 2) {
                xs[n] = static_cast<double>(odd) / width;
                ys[n++] = static_cast<double>(j) / height;
            }
            engine.sampleGroup(*engine.scene, xs, ys, n, colors, settings);
            for (int at = i; at < end; ++at) {
                if (at % 2 == 0) {
                    const unsigned char* from =
                        finest.samples.data() +
                        3 * (static_cast<size_t>(j / 2) * finest.columns + at / 2);
                    std::memcpy(pixels.data() + 3 * (static_cast<size_t>(j) * width + at), from, 3);
                } else {
                    // i is even, so halving the distance gives the odd pixel's place in the group:
                    // for i = 16, pixel 17 is colour 0 and pixel 19 is colour 1.
                    engine.storePixel(at, j, colors[(at - i) / 2], pixels.data());
                }
            }
        }
        return width;
    }
    for (int i = 0; i < width; ++i) {
        if (stopping.load(std::memory_order_relaxed)) {
            return i;
        }
        if (i % 2 == 0) {
            const unsigned char* from =
                finest.samples.data() + 3 * (static_cast<size_t>(j / 2) * finest.columns + i / 2);
            std::memcpy(pixels.data() + 3 * (static_cast<size_t>(j) * width + i), from, 3);
        } else {
            engine.storePixel(i, j, engine.plainPixelColor(i, j, settings), pixels.data());
        }
    }
    return width;
}

void RenderJob::work(int) {
    // The name tells render threads apart from the toolkit's and the GL driver's.
    pthread_setname_np(pthread_self(), ThreadName);
    const bool hasScene = engine.scene != nullptr && width > 0 && height > 0;
    // A worker goes on to the next pass once all rows of this one are claimed, not once they are
    // finished. That keeps threads busy and is why finer rows may have to wait for a coarser one.
    if (hasScene && progressive) {
        for (int p = 0; p < CoarsePasses; ++p) {
            int r;
            while (claim(coarse[p].nextRow, r) && r < coarse[p].rows) {
                traceCoarseRow(p, r);
            }
        }
    }
    int j;
    while (hasScene && claim(nextRow, j) && j < height) {
        const int stored = traceFullRow(j);
        // Relaxed order will do, because publish reads this count only after the workers are
        // joined.
        rowPixels[j].store(stored, std::memory_order_relaxed);
        if (stored < width) {
            break;
        }
        rowReady[j].store(true, std::memory_order_release);
        finishedRows.fetch_add(1, std::memory_order_acq_rel);
    }
    // fetch_sub gives the value before the subtraction, so 1 means this was the last worker.
    // Workers without a scene to trace get here too, so such a job still finishes.
    if (activeWorkers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(doneMutex);
        doneSignal.notify_all();
    }
}

bool RenderJob::waitFor(double seconds) {
    std::unique_lock<std::mutex> lock(doneMutex);
    // The condition is tested again after each wake-up, so a spurious one does not end the wait. A
    // job that has already finished returns at once, and a timeout returns false.
    doneSignal.wait_for(lock, std::chrono::duration<double>(seconds),
                        [this] { return finished(); });
    return finished();
}

bool RenderJob::stillCurrent() const {
    // The pointer alone is not enough, since prepareRender keeps the same buffer when the size is
    // unchanged. The generation is a plain integer, so this must not run while another thread
    // loads a scene or prepares a render.
    return engine.bufferGeneration == generation && engine.buffer.get() == targetBuffer &&
           targetBuffer != nullptr;
}

void RenderJob::copyCoarseRow(int p, int r) {
    Coarse& c = coarse[p];
    unsigned char* out = engine.buffer.get();
    // The top block may be cut off: with a height of 10 and blocks of 4, row 2 covers pixel rows 8
    // and 9 only.
    const int top = (r + 1) * c.block < height ? (r + 1) * c.block : height;
    for (int y = r * c.block; y < top; ++y) {
        // A finer pass may have shown this row already.
        if (shownLevel[static_cast<size_t>(y)] > p) {
            continue;
        }
        shownLevel[static_cast<size_t>(y)] = p;
        unsigned char* row = out + static_cast<size_t>(y) * width * 3;
        const unsigned char* cells = c.samples.data() + static_cast<size_t>(r) * c.columns * 3;
        for (int x = 0; x < width; ++x) {
            std::memcpy(row + 3 * static_cast<size_t>(x), cells + 3 * (x / c.block), 3);
        }
    }
    // Counted even when finer rows already cover the whole block, as the pass could otherwise
    // never be complete.
    c.rowPublished[static_cast<size_t>(r)] = true;
    ++c.published;
    changed = true;
}

// Builds the picture from one pass alone, whereas the engine's buffer may mix passes. Passes below
// shownPasses are complete, so no worker still writes their samples. On false the picture is left
// untouched.
bool RenderJob::coarsePicture(int p, std::vector<unsigned char>& picture) const {
    if (!progressive || p < 0 || p >= shownPasses) {
        return false;
    }
    const Coarse& c = coarse[p];
    picture.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const unsigned char* cells =
            c.samples.data() + static_cast<size_t>(y / c.block) * c.columns * 3;
        for (int x = 0; x < width; ++x) {
            std::memcpy(picture.data() + 3 * (static_cast<size_t>(y) * width + x),
                        cells + 3 * (x / c.block), 3);
        }
    }
    return true;
}

// Copies finished work into the engine's buffer and returns the total of full rows shown so far,
// not those of this call; changed tells whether this call altered the buffer. Workers never write
// to that buffer, so it changes only when this is called.
int RenderJob::publish() {
    changed = false;
    if (!stillCurrent()) {
        return publishedRows;
    }
    if (progressive) {
        // Nothing before the whole first coarse picture: until then the view keeps what it
        // showed.
        if (shownPasses == 0 &&
            coarse[0].rowsDone.load(std::memory_order_acquire) < coarse[0].rows) {
            return publishedRows;
        }
        for (int p = 0; p < CoarsePasses; ++p) {
            Coarse& c = coarse[p];
            for (int r = 0; r < c.rows; ++r) {
                if (!c.rowPublished[static_cast<size_t>(r)] &&
                    c.rowReady[r].load(std::memory_order_acquire)) {
                    copyCoarseRow(p, r);
                }
            }
            // Passes are counted in order: a finer pass that completes first waits for the coarser
            // one. One call can count several.
            if (c.published == c.rows && shownPasses == p) {
                shownPasses = p + 1;
            }
        }
    }
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int j = 0; j < height; ++j) {
        if (!rowPublished[j] && rowReady[j].load(std::memory_order_acquire)) {
            std::memcpy(engine.buffer.get() + j * rowBytes, pixels.data() + j * rowBytes, rowBytes);
            rowPublished[j] = true;
            // This is above every pass index, so a coarse row that becomes ready later cannot
            // cover the finished one.
            shownLevel[static_cast<size_t>(j)] = CoarsePasses;
            ++publishedRows;
            changed = true;
        }
    }
    // Once the workers are joined their rows are still: the traced part of each row a worker
    // stopped in is shown too.
    if (joined && !partsPublished) {
        partsPublished = true;
        for (int j = 0; j < height; ++j) {
            const int stored = rowPixels[j].load(std::memory_order_relaxed);
            // Only the traced pixels are copied, 300 bytes for 100 of them, so the coarse picture
            // stays visible in the rest of the row. The row is not whole and so is not added to
            // publishedRows.
            if (!rowPublished[j] && stored > 0) {
                std::memcpy(engine.buffer.get() + j * rowBytes, pixels.data() + j * rowBytes,
                            static_cast<size_t>(stored) * 3);
                changed = true;
            }
        }
    }
    return publishedRows;
}
