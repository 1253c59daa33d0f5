// Multi-threaded interactive renders: identical pictures, stopping, and replaced buffers.
#include "engine/render_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/trace_controls.h"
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
    RayTracer engine;
    loadShowcase(engine);
    RenderJob job(engine, 2);
    job.start();
    while (!job.waitFor(10.0)) {
    }
    job.join();
    // A new render of the same size reuses the storage, yet the old job must not publish.
    ASSERT_TRUE(engine.prepareRender(engine.bufferWidth, engine.bufferHeight));
    EXPECT_FALSE(job.stillCurrent());
    job.publish();
    for (int k = 0; k < engine.bufferSize; ++k) {
        ASSERT_EQ(engine.buffer[k], 0) << "byte " << k;
    }
}

}  // namespace
