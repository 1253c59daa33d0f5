// Multi-threaded interactive renders: identical pictures, stopping, and replaced buffers.
#include "engine/render_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "settings/trace_controls.h"
#include "engine/ray_tracer.h"

namespace {

// Interactive settings for the duration of a test.
class InteractiveSettings : public ::testing::Test {
protected:
    void SetUp() override {
        controls.depth = 2;
        theControls = &controls;
    }
    void TearDown() override { theControls = nullptr; }

    // Loads the showcase scene and prepares a small image.
    void loadShowcase(RayTracer& engine) {
        const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/showcase.ray";
        ASSERT_TRUE(engine.loadScene(path.c_str()));
        ASSERT_TRUE(engine.prepareRender(61, 41));
    }

    std::vector<unsigned char> singleThreaded(RayTracer& engine) {
        engine.prepareRender(engine.bufferWidth, engine.bufferHeight);
        engine.renderRows(0, engine.bufferHeight);
        return std::vector<unsigned char>(engine.buffer.get(),
                                          engine.buffer.get() + engine.bufferSize);
    }

    std::vector<unsigned char> threaded(RayTracer& engine, int threads) {
        engine.prepareRender(engine.bufferWidth, engine.bufferHeight);
        RenderJob job(engine, threads);
        job.start();
        while (!job.waitFor(10.0)) {
        }
        job.join();
        EXPECT_EQ(job.publish(), engine.bufferHeight);
        return std::vector<unsigned char>(engine.buffer.get(),
                                          engine.buffer.get() + engine.bufferSize);
    }

    TraceControls controls;
};

TEST_F(InteractiveSettings, ThreadedPictureEqualsSingleThreaded) {
    struct Case {
        const char* name;
        bool antialias;
        int threads;
    };
    const Case cases[] = {
        {"plain, 1 thread", false, 1},
        {"plain, 5 threads", false, 5},
        {"antialiased, 1 thread", true, 1},
        {"antialiased, 7 threads", true, 7},
    };
    RayTracer engine;
    loadShowcase(engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls.antialias = c.antialias;
        const std::vector<unsigned char> expected = singleThreaded(engine);
        EXPECT_EQ(threaded(engine, c.threads), expected);
    }
}

TEST_F(InteractiveSettings, StoppedJobPublishesOnlyWholeRows) {
    RayTracer engine;
    loadShowcase(engine);
    const std::vector<unsigned char> full = singleThreaded(engine);
    engine.prepareRender(engine.bufferWidth, engine.bufferHeight);
    RenderJob job(engine, 3);
    job.start();
    job.requestStop();
    job.join();
    const int rows = job.publish();
    EXPECT_EQ(rows, job.rowsDone());
    const size_t rowBytes = static_cast<size_t>(engine.bufferWidth) * 3;
    int published = 0;
    for (int j = 0; j < engine.bufferHeight; ++j) {
        const unsigned char* row = engine.buffer.get() + j * rowBytes;
        const std::vector<unsigned char> got(row, row + rowBytes);
        const std::vector<unsigned char> want(full.begin() + j * rowBytes,
                                              full.begin() + (j + 1) * rowBytes);
        if (got == want) {
            ++published;
        } else {
            EXPECT_EQ(got, std::vector<unsigned char>(rowBytes, 0)) << "row " << j;
        }
    }
    EXPECT_GE(published, rows);
}

TEST_F(InteractiveSettings, JobForAReplacedBufferWritesNothing) {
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
        {"load", [](RayTracer& e) {
             const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/showcase.ray";
             ASSERT_TRUE(e.loadScene(path.c_str()));
             std::fill(e.buffer.get(), e.buffer.get() + e.bufferSize, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayTracer engine;
        loadShowcase(engine);
        RenderJob job(engine, 2);
        job.start();
        while (!job.waitFor(10.0)) {
        }
        job.join();
        c.replace(engine);
        EXPECT_FALSE(job.stillCurrent());
        job.publish();
        for (int k = 0; k < engine.bufferSize; ++k) {
            ASSERT_EQ(engine.buffer[k], 0) << "byte " << k;
        }
    }
}

// An engine whose samples are counted; at a chosen sample it asks its job to stop, from the
// worker thread that takes it.
class StoppingTracer : public RayTracer {
public:
    mutable std::atomic<int> samples{0};
    mutable std::atomic<int> samplesAtStop{-1};
    int stopAt = 0;
    RenderJob* job = nullptr;

    Vec3 sampleAt(const Scene&, double, double) const override {
        const int n = samples.fetch_add(1) + 1;
        if (n == stopAt) {
            job->requestStop();
            samplesAtStop.store(n);
        }
        return Vec3(0.5, 0.5, 0.5);
    }
};

TEST_F(InteractiveSettings, StopEndsEveryThreadWithinThePixelItIsOn) {
    // Early, middle and late stops; antialiased renders trace 62 x 42 corners first.
    for (const bool aa : {false, true}) {
        for (const int stopAt : {1, 500, 2400}) {
            SCOPED_TRACE(std::string(aa ? "antialiased" : "plain") + ", stop at sample " +
                         std::to_string(stopAt));
            controls.antialias = aa;
            StoppingTracer engine;
            loadShowcase(engine);
            const int threads = 6;
            RenderJob job(engine, threads);
            engine.job = &job;
            engine.stopAt = stopAt;
            job.start();
            job.join();
            ASSERT_EQ(engine.samplesAtStop.load(), stopAt);
            // Each thread, the stopping one included, finishes at most the pixel it is on: one
            // sample, or with antialiasing at most nine for a pixel's refinement.
            const int perThread = aa ? 9 : 1;
            EXPECT_LE(engine.samples.load() - stopAt, threads * perThread);
            EXPECT_LT(job.rowsDone(), engine.bufferHeight);
            EXPECT_EQ(job.publish(), job.rowsDone());
        }
    }
}

TEST_F(InteractiveSettings, JitteredJobsDifferFromEachOther) {
    controls.jitter = true;
    RayTracer engine;
    loadShowcase(engine);
    const std::vector<unsigned char> first = threaded(engine, 1);
    const std::vector<unsigned char> second = threaded(engine, 1);
    EXPECT_NE(first, second);
}

}  // namespace
