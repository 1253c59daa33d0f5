// Tests of the render engine: buffer sizing and clearing, row ranges, sampling and byte values.
#include "engine/ray_tracer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "support/printers.h"
#include "support/scene_builder.h"

namespace {

using testing_support::batchSettings;
using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::SceneBuilder;

/// A scene of one emissive sphere that fills the default camera's view.
std::unique_ptr<Scene> filledView(const Vec3& colour, double aspect = 1) {
    // The sphere's centre is 3 units from the camera and its radius is 2.5, so the camera stays
    // outside it. At aspect ratio 1 the corner ray along (-0.5, -0.5, -1) passes about 1.73 from
    // the centre and still hits.
    SceneBuilder b;
    b.sphere({0, 0, -3}, 2.5, MaterialRecipe().emissive(colour));
    // Set before the release, because setScene derives the buffer height from the camera's aspect
    // ratio.
    b.scene->getCamera().setAspectRatio(aspect);
    return b.release();
}

/// An engine that writes down where it was asked to sample and returns a fixed colour.
class RecordingTracer : public RayTracer {
public:
    // Mutable because sampleAt is const and still has to append to it.
    mutable std::vector<std::pair<double, double>> samples;
    // Three different channels, so swapped bytes show: times 255 and truncated they are 127, 63
    // and 255.
    Vec3 colour{0.5, 0.25, 1};

    Vec3 sampleAt(const Scene&, double x, double y, const RenderSettings&) const override {
        samples.emplace_back(x, y);
        return colour;
    }
};

// Checks bufferSize bytes from the start of the buffer; an empty image gives true without reading
// anything.
bool allBytesAre(const RayTracer& engine, unsigned char value) {
    for (int k = 0; k < engine.bufferSize; ++k) {
        if (engine.buffer[k] != value) {
            return false;
        }
    }
    return true;
}

TEST(RayTracerTest, NewEngineHasNoSceneAndNoBuffer) {
    RayTracer engine;
    EXPECT_FALSE(engine.hasLoadedScene());
    EXPECT_EQ(1.0, engine.aspectRatio());
    // Starts as a non-null pointer, and the sizes start at 0, so the checks below pass only if
    // getImage writes all three outputs, even without a buffer.
    unsigned char* image = reinterpret_cast<unsigned char*>(1);
    int width = 0, height = 0;
    engine.getImage(image, width, height);
    EXPECT_EQ(nullptr, image);
    EXPECT_EQ(256, width);
    EXPECT_EQ(256, height);
    engine.renderRows(0, 10, batchSettings());  // nothing to render into, and no scene
    engine.renderPixel(0, 0, batchSettings());
}

// Loading fixes the width at 256 and derives the height as 256 / aspect + 0.5, truncated. An
// aspect ratio of 1e-6 would ask for 256 million rows, far more bytes than an int can count, and
// ends as an empty image while setScene still succeeds.
TEST(RayTracerTest, SceneSizesTheBufferFromTheAspectRatio) {
    struct Case {
        const char* name;
        double aspect;
        int height;
    };
    const Case cases[] = {
        {"square", 1, 256},
        {"wide", 2, 128},
        {"tall, 341.33 + 0.5 truncated", 0.75, 341},
        // A height beyond what the buffer size can hold, and no height at all: no image.
        {"extremely tall", 1e-6, 0},
        {"zero aspect ratio", 0, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayTracer engine;
        ASSERT_TRUE(engine.setScene(filledView(grey(1), c.aspect)));
        EXPECT_TRUE(engine.hasLoadedScene());
        EXPECT_EQ(256, engine.bufferWidth);
        EXPECT_EQ(c.height, engine.bufferHeight);
        EXPECT_EQ(256LL * c.height * 3, engine.bufferSize);
        // The buffer pointer is set even when the height is 0, so a non-null buffer does not mean
        // that there are pixels.
        ASSERT_TRUE(engine.buffer);
        EXPECT_TRUE(engine.scene->hitSearch) << "the scene is prepared";
        // NaN compares unequal to itself, so an equality check would fail even if the engine
        // returned it unchanged.
        if (!std::isnan(c.aspect)) {
            EXPECT_EQ(c.aspect, engine.aspectRatio());
        }
    }
}

TEST(RayTracerTest, LosingTheSceneKeepsBufferAndLoadedFlag) {
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(filledView(grey(1))));
    ASSERT_TRUE(engine.prepareRender(4, 4));
    // prepareRender has just zeroed the buffer; filling it with 7 tells an untouched buffer from
    // one that was cleared or rendered.
    std::memset(engine.buffer.get(), 7, engine.bufferSize);
    EXPECT_FALSE(engine.setScene(nullptr));
    EXPECT_TRUE(engine.hasLoadedScene());
    EXPECT_EQ(1.0, engine.aspectRatio());
    engine.renderRows(0, 4, batchSettings());
    engine.renderPixel(1, 1, batchSettings());
    EXPECT_TRUE(allBytesAre(engine, 7)) << "no scene: the buffer is left alone";

    // Puts a scene back, so that the null scene below is the result of the failed load and not of
    // setScene(nullptr).
    ASSERT_TRUE(engine.setScene(filledView(grey(1))));
    // Captures what the failed load prints, to keep it out of the test output; the text itself is
    // not checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.loadScene("/nonexistent/folder/scene.ray"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(engine.scene);
    EXPECT_TRUE(engine.hasLoadedScene());
    EXPECT_TRUE(engine.buffer);
}

TEST(RayTracerTest, PrepareRenderClearsAndReusesTheBuffer) {
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(filledView(grey(1))));
    ASSERT_TRUE(engine.prepareRender(5, 3));
    EXPECT_EQ(5, engine.bufferWidth);
    EXPECT_EQ(3, engine.bufferHeight);
    EXPECT_EQ(45, engine.bufferSize);
    const unsigned char* storage = engine.buffer.get();
    // A non-zero fill, so that the zeros after the next call prove that it clears even when it
    // keeps the storage.
    std::memset(engine.buffer.get(), 200, engine.bufferSize);
    ASSERT_TRUE(engine.prepareRender(5, 3));
    EXPECT_EQ(storage, engine.buffer.get()) << "same size, same storage";
    EXPECT_TRUE(allBytesAre(engine, 0));

    ASSERT_TRUE(engine.prepareRender(2, 7));
    EXPECT_EQ(42, engine.bufferSize);
    EXPECT_TRUE(allBytesAre(engine, 0));
    ASSERT_TRUE(engine.prepareRender(3, 0)) << "a height of 0 is an empty image";
    EXPECT_EQ(0, engine.bufferSize);
}

TEST(RayTracerTest, PrepareRenderRefusesSizesItCannotHold) {
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(filledView(grey(1))));
    EXPECT_FALSE(engine.prepareRender(-1, 5));
    EXPECT_FALSE(engine.prepareRender(5, -1));
    EXPECT_FALSE(engine.prepareRender(50000, 50000)) << "7.5e9 bytes do not fit an int size";
    // The pixel count, about 4.6e18, fits a signed 64-bit integer, but three bytes for each pixel,
    // about 1.4e19, do not. A size check that multiplies everything out in 64 bits would overflow
    // here.
    EXPECT_FALSE(engine.prepareRender(INT_MAX, INT_MAX));
    // A refused size must leave the engine able to accept a valid one.
    ASSERT_TRUE(engine.prepareRender(2, 2));
    EXPECT_EQ(12, engine.bufferSize);
}

TEST(RayTracerTest, ImageHeightFor) {
    struct Case {
        const char* name;
        int width;
        double aspect;
        int height;
    };
    // The height is width / aspect + 0.5, truncated: 3 / 2 + 0.5 gives 2, and 1 / 3 + 0.5 gives 0.
    // Zero is a valid, empty height, while -1 means that no int height exists, as for 100 / 1e-8 =
    // 1e10.
    const Case cases[] = {
        {"square", 150, 1, 150},
        {"wide", 150, 2, 75},
        {"tall", 100, 0.75, 133},
        {"half rounds up", 3, 2, 2},
        {"below one half", 1, 3, 0},
        {"zero width", 0, 1, 0},
        {"zero aspect", 100, 0, -1},
        {"negative aspect", 100, -1, -1},
        {"not a number", 100, std::numeric_limits<double>::quiet_NaN(), -1},
        {"beyond an int", 100, 1e-8, -1},
        {"largest width", INT_MAX, 2, INT_MAX / 2 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.height, imageHeightFor(c.width, c.aspect));
    }
}

TEST(RayTracerTest, RowsAreClampedAndTracedBottomUpLeftToRight) {
    RecordingTracer engine;
    ASSERT_TRUE(engine.setScene(filledView(grey(1))));
    ASSERT_TRUE(engine.prepareRender(4, 10));
    engine.renderRows(0, 1000, batchSettings());
    ASSERT_EQ(40u, engine.samples.size());
    for (int j = 0; j < 10; ++j) {
        for (int i = 0; i < 4; ++i) {
            // The lower-left corner of each pixel, in exactly these divisions.
            EXPECT_EQ(i / 4.0, engine.samples[j * 4 + i].first);
            EXPECT_EQ(j / 10.0, engine.samples[j * 4 + i].second);
        }
    }

    // Rows run from start up to but not including stop, cut to the image: -3 to 2 traces rows 0
    // and 1. With rows at 0, firstRow has no effect.
    struct Case {
        const char* name;
        int start, stop;
        int firstRow, rows;
    };
    const Case cases[] = {
        {"inside", 3, 5, 3, 2},
        {"empty", 5, 5, 0, 0},
        {"reversed", 6, 2, 0, 0},
        {"start below the image", -3, 2, 0, 2},
        {"start above the image", 12, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroes the buffer again, so that rows written by the previous case do not count as
        // traced in this one.
        ASSERT_TRUE(engine.prepareRender(4, 10));
        engine.samples.clear();
        engine.renderRows(c.start, c.stop, batchSettings());
        ASSERT_EQ(size_t(4 * c.rows), engine.samples.size());
        for (int j = 0; j < 10; ++j) {
            const bool traced = j >= c.firstRow && j < c.firstRow + c.rows;
            // A row takes 3 * 4 = 12 bytes. Bytes 0 and 1 belong to its first pixel and byte 11 is
            // the blue of its last, so both ends of the row are checked.
            const unsigned char* row = engine.buffer.get() + 3 * 4 * j;
            EXPECT_EQ(traced ? 127 : 0, row[0]) << "row " << j;
            EXPECT_EQ(traced ? 63 : 0, row[1]) << "row " << j;
            EXPECT_EQ(traced ? 255 : 0, row[11]) << "row " << j;
        }
    }
}

TEST(RayTracerTest, PixelsOutsideTheImageAreIgnored) {
    RecordingTracer engine;
    ASSERT_TRUE(engine.setScene(filledView(grey(1))));
    ASSERT_TRUE(engine.prepareRender(3, 2));
    // Both coordinates need their own check. In this 3 by 2 image, pixel (3, 0) would start at
    // byte 9, which is inside the buffer but belongs to pixel (0, 1).
    for (const auto& p : {std::pair<int, int>{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {-5, 9}}) {
        engine.renderPixel(p.first, p.second, batchSettings());
    }
    EXPECT_TRUE(engine.samples.empty());
    EXPECT_TRUE(allBytesAre(engine, 0));
    engine.renderPixel(2, 1, batchSettings());
    ASSERT_EQ(1u, engine.samples.size());
    EXPECT_EQ(2 / 3.0, engine.samples[0].first);
    EXPECT_EQ(0.5, engine.samples[0].second);
    // Pixel (2, 1) starts at byte 3 * (1 * 3 + 2) = 15.
    EXPECT_EQ(127, engine.buffer[15]);
}

TEST(RayTracerTest, ColoursBecomeClampedBytes) {
    struct Case {
        const char* name;
        Vec3 colour;
        unsigned char r, g, b;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values are clamped to 0 to 1, multiplied by 255 and truncated, so 0.999 gives 254.745 and
    // then 254. NaN needs a defined result before the conversion, since C++ leaves converting it
    // to an integer undefined.
    const Case cases[] = {
        {"truncation", {1.0, 0.999, 0.5}, 255, 254, 127},
        {"0.6 is 153", {0.6, 0, 0}, 153, 0, 0},
        {"above one and below zero", {7, -0.5, -inf}, 255, 0, 0},
        {"not a number becomes black", {nan, inf, nan}, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RayTracer engine;
        ASSERT_TRUE(engine.setScene(filledView(c.colour)));
        ASSERT_TRUE(engine.prepareRender(2, 2));
        engine.renderRows(0, 2, batchSettings());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.r, engine.buffer[3 * k]);
            EXPECT_EQ(c.g, engine.buffer[3 * k + 1]);
            EXPECT_EQ(c.b, engine.buffer[3 * k + 2]);
        }
    }
}

TEST(RayTracerTest, IntensityScaleMultipliesBeforeClamping) {
    RenderSettings settings;
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(filledView({0.6, 0.3, 0.1})));
    ASSERT_TRUE(engine.prepareRender(1, 1));
    engine.renderPixel(0, 0, settings);
    EXPECT_EQ(153, engine.buffer[0]);
    settings.intensityScale = 2;
    // Renders over the same pixel without clearing it: green goes from 76 to 153, which shows that
    // bytes are replaced and not added up. Red reaches 1.2 after scaling and is clamped to 255.
    engine.renderPixel(0, 0, settings);
    EXPECT_EQ(255, engine.buffer[0]);
    EXPECT_EQ(153, engine.buffer[1]);
    EXPECT_EQ(51, engine.buffer[2]);
}

TEST(RayTracerTest, SampleAtTheCornerOfTheImage) {
    // The camera ray through normalised (0, 0) is the image's lower-left corner: a small
    // sphere placed exactly there is seen by pixel (0, 0) and by nothing else.
    SceneBuilder b;
    // At depth 20 neighbouring pixel samples lie 20 / 16 = 1.25 apart, so a radius of 0.05 reaches
    // only the one ray through its centre.
    b.sphere(Vec3(-0.5, -0.5, -1) * 20, 0.05, MaterialRecipe().emissive(grey(1)));
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(b.release()));
    ASSERT_TRUE(engine.prepareRender(16, 16));
    engine.renderRows(0, 16, batchSettings());
    EXPECT_EQ(255, engine.buffer[0]);
    // Starts at 3 to skip the three bytes of pixel (0, 0).
    for (int k = 3; k < engine.bufferSize; ++k) {
        ASSERT_EQ(0, engine.buffer[k]) << "byte " << k;
    }
}

TEST(RayTracerTest, JitterMovesSamplesByAtMostAQuarterPercent) {
    RenderSettings settings;
    settings.jitter = true;
    SceneBuilder b;
    b.sphere({0, 0, -10}, 1, MaterialRecipe().emissive(grey(1)));
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(b.release()));
    const Scene& scene = *engine.scene;
    // Far from any edge, every jittered sample sees the same colour.
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(grey(1), engine.sampleAt(scene, 0.5, 0.5, settings));
        EXPECT_EQ(grey(0), engine.sampleAt(scene, 0.1, 0.1, settings));
    }
    // The silhouette lies at x = 0.5 + tan(asin(0.1)) in the image. Just inside it, a shift
    // of up to 0.0025 sometimes crosses it, and never more than that.
    const double edge = 0.5 + 1 / std::sqrt(99.0);
    int inside = 0;
    for (int n = 0; n < 400; ++n) {
        // A shift to the right of more than 0.0015 leaves the sphere. If shifts are spread evenly
        // over 0.0025 either way, about one sample in five misses, or 80 of 400.
        inside += engine.sampleAt(scene, edge - 0.0015, 0.5, settings).x > 0;
        // The margin of 0.003 also covers vertical jitter: moving 0.0025 up or down shifts the
        // round silhouette sideways by only about 0.00003.
        EXPECT_EQ(grey(1), engine.sampleAt(scene, edge - 0.003, 0.5, settings));
        EXPECT_EQ(grey(0), engine.sampleAt(scene, edge + 0.003, 0.5, settings));
    }
    // A count of 400 would mean that the jitter did not reach the edge, and 0 that no sample
    // stayed inside it.
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, 400);
}

}  // namespace
