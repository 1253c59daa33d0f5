// Multi-threaded interactive renders: identical pictures, stopping, and replaced buffers.
#include "engine/render_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/ray_tracer.h"
#include "settings/render_settings.h"
#include "support/scene_builder.h"

namespace {

// Long enough for the slowest sanitizer build on a busy machine; a job that has not finished by
// then is stuck, and the test fails instead of waiting for ever.
constexpr double JobTimeLimit = 300.0;

// The interface's settings at depth 2, which the jobs of a test take for every row.
class RenderJobTest : public ::testing::Test {
protected:
    void SetUp() override { settings.depthLimit = 2; }

    RenderJob::SettingsSource source() const {
        return [this] { return settings; };
    }

    // Waits for the job within the time limit, stopping it when the limit passes.
    static void finish(RenderJob& job) {
        const bool finished = job.waitFor(JobTimeLimit);
        EXPECT_TRUE(finished) << "the job did not finish within " << JobTimeLimit << " s";
        if (!finished) {
            job.requestStop();
        }
        job.join();
    }

    // Loads the showcase scene and prepares a small image.
    void loadShowcase(RayTracer& engine) {
        const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/showcase.ray";
        ASSERT_TRUE(engine.loadScene(path.c_str()));
        ASSERT_TRUE(engine.prepareRender(61, 41));
    }

    std::vector<unsigned char> singleThreaded(RayTracer& engine) {
        return singleThreaded(engine, settings);
    }
    static std::vector<unsigned char> singleThreaded(RayTracer& engine,
                                                     const RenderSettings& with) {
        engine.prepareRender(engine.bufferWidth, engine.bufferHeight);
        engine.renderRows(0, engine.bufferHeight, with);
        return std::vector<unsigned char>(engine.buffer.get(),
                                          engine.buffer.get() + engine.bufferSize);
    }

    std::vector<unsigned char> threaded(RayTracer& engine, int threads, bool progressive = false) {
        engine.prepareRender(engine.bufferWidth, engine.bufferHeight);
        RenderJob job(engine, threads, source(), progressive);
        job.start();
        finish(job);
        EXPECT_EQ(job.publish(), engine.bufferHeight);
        return std::vector<unsigned char>(engine.buffer.get(),
                                          engine.buffer.get() + engine.bufferSize);
    }

    RenderSettings settings;
};

TEST_F(RenderJobTest, ThreadedPictureEqualsSingleThreaded) {
    struct Case {
        const char* name;
        bool antialias;
        int threads;
        bool progressive;
    };
    const Case cases[] = {
        {"plain, 1 thread", false, 1, false},
        {"plain, 5 threads", false, 5, false},
        {"antialiased, 1 thread", true, 1, false},
        {"antialiased, 7 threads", true, 7, false},
        {"progressive plain, 1 thread", false, 1, true},
        {"progressive plain, 6 threads", false, 6, true},
        {"progressive antialiased, 4 threads", true, 4, true},
    };
    RayTracer engine;
    loadShowcase(engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.antialias = c.antialias;
        const std::vector<unsigned char> expected = singleThreaded(engine);
        EXPECT_EQ(threaded(engine, c.threads, c.progressive), expected);
    }
}

TEST_F(RenderJobTest, JitteredPictureDependsOnlyOnTheRenderSeed) {
    // Each job draws one number from rand(): with the generator at the same place, plain and
    // progressive jobs on any number of threads give the same bytes.
    settings.jitter = true;
    RayTracer engine;
    loadShowcase(engine);
    std::srand(7);
    const std::vector<unsigned char> expected = threaded(engine, 1);
    struct Case {
        const char* name;
        int threads;
        bool progressive;
    };
    const Case cases[] = {
        {"1 thread again", 1, false}, {"8 threads", 8, false}, {"progressive, 5 threads", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::srand(7);
        EXPECT_EQ(threaded(engine, c.threads, c.progressive), expected);
    }
}

// An engine whose samples are counted and coloured by where they are taken; at a chosen
// sample it asks its job to stop, from the worker thread that takes it.
class StoppingTracer : public RayTracer {
public:
    mutable std::atomic<int> samples{0};
    mutable std::atomic<int> samplesAtStop{-1};
    int stopAt = 0;
    RenderJob* job = nullptr;

    Vec3 sampleAt(const Scene&, double x, double y, const RenderSettings&) const override {
        const int n = samples.fetch_add(1) + 1;
        if (n == stopAt) {
            // Counted once the stop is requested: other threads may take samples between this
            // one and the request (many, should this thread lose its core in between). The
            // fence holds the count back until the request is seen by every thread: the
            // processor may otherwise read the count while the request still waits in its
            // store buffer, and the others go on sampling meanwhile.
            job->requestStop();
            std::atomic_thread_fence(std::memory_order_seq_cst);
            samplesAtStop.store(samples.load());
        }
        return Vec3(0.5, x, y);
    }
};

// The bytes of pixel (i, j) of the engine's buffer.
std::vector<int> pixelAt(const RayTracer& e, int i, int j) {
    const unsigned char* p = e.buffer.get() + 3 * (static_cast<size_t>(j) * e.bufferWidth + i);
    return {p[0], p[1], p[2]};
}

// What pixel (i, j) of a StoppingTracer shows when traced without antialiasing.
std::vector<int> plainColourOf(const RayTracer& e, int i, int j) {
    const double x = static_cast<double>(i) / e.bufferWidth;
    const double y = static_cast<double>(j) / e.bufferHeight;
    return {127, static_cast<int>(x * 255.0), static_cast<int>(y * 255.0)};
}

TEST_F(RenderJobTest, StopShowsThePartOfTheRowTracedSoFar) {
    // One thread, so the stop comes at a known pixel: sample 193 is pixel 9 of row 3 of a
    // 61-pixel-wide image. An antialiased render (constant-free samples split nowhere at
    // level 2) traces row 0's two corner rows and 61 centres, then one corner row and 61
    // centres per row: sample 400 is the 30th centre of row 2, so rows 0 and 1 are shown whole.
    struct Case {
        const char* name;
        bool antialias;
        int stopAt;
        int wholeRows;
        int tracedPixels;
    };
    const Case cases[] = {{"plain", false, 193, 3, 10}, {"antialiased", true, 400, 2, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.antialias = c.antialias;
        StoppingTracer engine;
        loadShowcase(engine);
        RenderJob job(engine, 1, source());
        engine.job = &job;
        engine.stopAt = c.stopAt;
        job.start();
        job.join();
        EXPECT_EQ(job.publish(), c.wholeRows);
        const int j = c.wholeRows;
        for (int i = 0; i < engine.bufferWidth; ++i) {
            const std::vector<int> black = {0, 0, 0};
            if (i < c.tracedPixels) {
                EXPECT_NE(pixelAt(engine, i, j), black) << "pixel " << i;
            } else {
                EXPECT_EQ(pixelAt(engine, i, j), black) << "pixel " << i;
            }
            EXPECT_EQ(pixelAt(engine, i, j + 1), black) << "pixel " << i << " of the next row";
            if (!c.antialias) {
                EXPECT_NE(pixelAt(engine, i, j - 1), black) << "pixel " << i << " below";
            }
        }
    }
}

TEST_F(RenderJobTest, ProgressiveJobShowsWholeCoarsePicturesFirst) {
    // 61 x 41 pixels: 8 x 6 blocks of 8 x 8, then 16 x 11 of 4 x 4 (of which 48 reuse a
    // sample), then 31 x 21 of 2 x 2 (176 reused).
    struct Case {
        const char* name;
        int stopAt;
        int block;  // what the buffer shows afterwards; 0: nothing new
    };
    const Case cases[] = {{"stopped within the first pass", 47, 0},
                          {"stopped right after the first pass", 48, 8},
                          {"stopped right after the second pass", 48 + 176 - 48, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoppingTracer engine;
        loadShowcase(engine);
        std::fill(engine.buffer.get(), engine.buffer.get() + engine.bufferSize, 77);
        RenderJob job(engine, 1, source(), true);
        engine.job = &job;
        engine.stopAt = c.stopAt;
        job.start();
        job.join();
        EXPECT_EQ(job.publish(), 0);
        for (int j = 0; j < engine.bufferHeight; ++j) {
            for (int i = 0; i < engine.bufferWidth; ++i) {
                const std::vector<int> expected =
                    c.block == 0
                        ? std::vector<int>{77, 77, 77}
                        : plainColourOf(engine, i / c.block * c.block, j / c.block * c.block);
                ASSERT_EQ(pixelAt(engine, i, j), expected) << "pixel " << i << ", " << j;
            }
        }
    }
}

TEST_F(RenderJobTest, ProgressivePlainJobTracesEveryPixelOnce) {
    // The coarse samples are those of the full picture's pixels with even coordinates.
    StoppingTracer engine;
    loadShowcase(engine);
    RenderJob job(engine, 4, source(), true);
    engine.job = &job;
    job.start();
    job.join();
    EXPECT_EQ(job.publish(), engine.bufferHeight);
    EXPECT_EQ(engine.samples.load(), engine.bufferWidth * engine.bufferHeight);
    EXPECT_EQ(job.coarsePassesShown(), RenderJob::CoarsePasses);
    for (int j = 0; j < engine.bufferHeight; ++j) {
        for (int i = 0; i < engine.bufferWidth; ++i) {
            ASSERT_EQ(pixelAt(engine, i, j), plainColourOf(engine, i, j)) << i << ", " << j;
        }
    }
}

TEST_F(RenderJobTest, JobForAReplacedBufferWritesNothing) {
    // What an event handled during a render may do to the engine before the job publishes.
    struct Case {
        const char* name;
        void (*replace)(RayTracer&);
    };
    const Case cases[] = {
        // A new render of the same size reuses the storage, yet the old job must not publish.
        {"render at the same size",
         [](RayTracer& e) { ASSERT_TRUE(e.prepareRender(e.bufferWidth, e.bufferHeight)); }},
        {"render at another size", [](RayTracer& e) { ASSERT_TRUE(e.prepareRender(64, 43)); }},
        {"load",
         [](RayTracer& e) {
             const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/showcase.ray";
             ASSERT_TRUE(e.loadScene(path.c_str()));
             std::fill(e.buffer.get(), e.buffer.get() + e.bufferSize, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayTracer engine;
        loadShowcase(engine);
        RenderJob job(engine, 2, source());
        job.start();
        finish(job);
        c.replace(engine);
        EXPECT_FALSE(job.stillCurrent());
        job.publish();
        for (int k = 0; k < engine.bufferSize; ++k) {
            ASSERT_EQ(engine.buffer[k], 0) << "byte " << k;
        }
    }
}

TEST_F(RenderJobTest, StopEndsEveryThreadWithinThePixelItIsOn) {
    // Early, middle and late stops; antialiased rows trace their rows of 62 corners first.
    for (const bool aa : {false, true}) {
        for (const int stopAt : {1, 500, 2400}) {
            SCOPED_TRACE(std::string(aa ? "antialiased" : "plain") + ", stop at sample " +
                         std::to_string(stopAt));
            settings.antialias = aa;
            StoppingTracer engine;
            loadShowcase(engine);
            const int threads = 6;
            RenderJob job(engine, threads, source());
            engine.job = &job;
            engine.stopAt = stopAt;
            job.start();
            job.join();
            ASSERT_GE(engine.samplesAtStop.load(), stopAt);
            // Each thread, the stopping one included, finishes at most the pixel it is on: one
            // sample, or with antialiasing at most nine for a pixel's refinement.
            const int perThread = aa ? 9 : 1;
            EXPECT_LE(engine.samples.load() - engine.samplesAtStop.load(), threads * perThread);
            EXPECT_LT(job.rowsDone(), engine.bufferHeight);
            EXPECT_EQ(job.publish(), job.rowsDone());
        }
    }
}

TEST_F(RenderJobTest, JitteredJobsDifferFromEachOther) {
    settings.jitter = true;
    RayTracer engine;
    loadShowcase(engine);
    const std::vector<unsigned char> first = threaded(engine, 1);
    const std::vector<unsigned char> second = threaded(engine, 1);
    EXPECT_NE(first, second);
}

// A source that hands out `before` for the first `switchAt` rows a job begins and `after` for
// every row after them.
RenderJob::SettingsSource switchingSource(const RenderSettings& before, const RenderSettings& after,
                                          int switchAt) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [=] { return calls->fetch_add(1) < switchAt ? before : after; };
}

// Rows of blocks of each coarse pass of an image of the given height.
std::vector<int> coarseRowsOf(int height) {
    std::vector<int> rows;
    for (int block : RenderJob::CoarseBlocks) {
        rows.push_back((height + block - 1) / block);
    }
    return rows;
}

// A change of setting while a progressive job runs, in each setting a coarse sample depends on.
struct SettingChange {
    const char* name;
    void (*change)(RenderSettings&);
};
const SettingChange SettingChanges[] = {
    {"intensity scale", [](RenderSettings& s) { s.intensityScale = 2; }},
    {"ambient light", [](RenderSettings& s) { s.ambientLight = 0.7; }},
    {"depth limit", [](RenderSettings& s) { s.depthLimit = 0; }},
    {"distance scale", [](RenderSettings& s) { s.distanceScale = 0.5; }},
    {"attenuation off", [](RenderSettings& s) { s.attenuate = false; }},
};

TEST_F(RenderJobTest, SettingChangedBetweenPassesHoldsForEveryLaterSample) {
    // One thread begins every row of the coarse passes before the full picture's. A change
    // after the last coarse row leaves the full picture to the new settings alone: it must be
    // a fresh render's at those settings, no coarse sample of the old ones taken over. A change
    // after an earlier pass also leaves the finer passes' samples to the new settings.
    RayTracer engine;
    loadShowcase(engine);
    const int h = engine.bufferHeight, w = engine.bufferWidth;
    const std::vector<int> passRows = coarseRowsOf(h);
    for (const SettingChange& c : SettingChanges) {
        SCOPED_TRACE(c.name);
        const RenderSettings before = settings;
        RenderSettings after = settings;
        c.change(after);
        const std::vector<unsigned char> old = singleThreaded(engine, before);
        const std::vector<unsigned char> expected = singleThreaded(engine, after);
        ASSERT_NE(old, expected) << "the change shows in the picture";
        int switchAt = 0;
        for (int firstNewPass = 1; firstNewPass <= RenderJob::CoarsePasses; ++firstNewPass) {
            switchAt += passRows[static_cast<size_t>(firstNewPass - 1)];
            SCOPED_TRACE("changed after coarse pass " + std::to_string(firstNewPass - 1));
            ASSERT_TRUE(engine.prepareRender(w, h));
            RenderJob job(engine, 1, switchingSource(before, after, switchAt), true);
            job.start();
            finish(job);
            EXPECT_EQ(job.publish(), h);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), engine.buffer.get()))
                << "the full picture mixes in samples of the old settings";
            std::vector<unsigned char> picture;
            for (int p = firstNewPass; p < RenderJob::CoarsePasses; ++p) {
                ASSERT_TRUE(job.coarsePicture(p, picture));
                const int block = RenderJob::CoarseBlocks[p];
                for (int j = 0; j < h; ++j) {
                    for (int i = 0; i < w; ++i) {
                        const size_t at = 3 * (static_cast<size_t>(j) * w + i);
                        const size_t sample =
                            3 * (static_cast<size_t>(j / block * block) * w + i / block * block);
                        ASSERT_TRUE(std::equal(picture.begin() + at, picture.begin() + at + 3,
                                               expected.begin() + sample))
                            << "pass " << p << ", pixel " << i << ", " << j;
                    }
                }
            }
        }
    }
}

TEST_F(RenderJobTest, EveryRowOfAProgressiveJobHoldsOneSetting) {
    // On several threads the rows begun after a change are not known in advance, but each
    // full row is the old settings' row or the new settings' row, never a mix of the two.
    RayTracer engine;
    loadShowcase(engine);
    const int h = engine.bufferHeight;
    const size_t rowBytes = 3 * static_cast<size_t>(engine.bufferWidth);
    const std::vector<int> passRows = coarseRowsOf(h);
    const int coarseRows = passRows[0] + passRows[1] + passRows[2];
    RenderSettings after = settings;
    after.intensityScale = 3;
    const std::vector<unsigned char> old = singleThreaded(engine, settings);
    const std::vector<unsigned char> changed = singleThreaded(engine, after);
    for (const int switchAt : {passRows[0] / 2, coarseRows - 3, coarseRows + h / 2}) {
        SCOPED_TRACE("changed after " + std::to_string(switchAt) + " rows begun");
        ASSERT_TRUE(engine.prepareRender(engine.bufferWidth, h));
        RenderJob job(engine, 6, switchingSource(settings, after, switchAt), true);
        job.start();
        finish(job);
        EXPECT_EQ(job.publish(), h);
        for (int j = 0; j < h; ++j) {
            const unsigned char* row = engine.buffer.get() + j * rowBytes;
            const bool asOld = std::equal(row, row + rowBytes, old.begin() + j * rowBytes);
            const bool asNew = std::equal(row, row + rowBytes, changed.begin() + j * rowBytes);
            EXPECT_TRUE(asOld || asNew) << "row " << j << " mixes the two settings";
        }
    }
}

}  // namespace
