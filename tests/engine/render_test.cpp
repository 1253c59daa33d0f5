// End-to-end renders of small scenes built in code: pixel values, the BMP file, thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "image/bmp_writer.h"
#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/test_support.h"

namespace {

using testing_support::batchSettings;
using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::rotation;
using testing_support::scaling;
using testing_support::SceneBuilder;
using testing_support::translation;

/// The showcase scene, seen from the default camera (eye at the origin, looking along -z,
/// image plane 1 x 1 at distance 1). Pixel (i, j) of a 32 x 32 image looks along
/// (i / 32 - 0.5, j / 32 - 0.5, -1).
std::unique_ptr<Scene> showcase() {
    SceneBuilder b;
    // Centre: a red sphere, front point (0, 0, -4).
    b.sphere({0, 0, -5}, 1,
             MaterialRecipe()
                 .ambient(grey(0.4))
                 .diffuse({0.5, 0.1, 0.1})
                 .specular(grey(0.2))
                 .shininess(1.0 / 128));
    // Upper middle: a blue lamp, emission only.
    b.sphere({0, 2.5, -10}, 1, MaterialRecipe().emissive({0.2, 0.3, 0.9}));
    // Left: a mirror at z = -3 spanning x from -1.25 to -0.25, with a little ambient.
    b.square(translation({-0.75, 0, -3}),
             MaterialRecipe().ambient(grey(0.5)).reflective(grey(0.9)));
    // Behind the eye, where the mirror sends the left ray: an emissive red square.
    b.square(translation({-2.75, 0, 5}) * scaling({2, 2, 1}),
             MaterialRecipe().emissive({0.6, 0, 0}));
    // Right: a glass pane at z = -3 spanning x from 0.625 to 1.625, black by itself.
    b.square(translation({1.125, 0, -3}), MaterialRecipe().transmissive(grey(0.5)).index(1.5));
    // The floor y = -2, from x = -10 to 10 and z = -19 to -1, and a green back wall at z = -20.
    b.square(translation({0, -2, -10}) * rotation({1, 0, 0}, -90) * scaling({20, 18, 1}),
             MaterialRecipe().ambient(grey(0.3)).diffuse(grey(0.5)));
    b.square(translation({0, 0, -20}) * scaling({100, 100, 1}),
             MaterialRecipe().emissive({0, 0.8, 0}));
    b.pointLight({0, 3, 0}, {1, 1, 1});
    b.directionalLight({0, -1, -1}, grey(0.5));
    return b.release();
}

struct Pixel {
    const char* name;
    int i, j;
    unsigned char depth0[3];
    unsigned char depth3[3];
};

// Batch mode: ambient level A = 0.20000000298023224, no falloff, bytes truncate c * 255.
//
// Red sphere at (16, 16), front point with N = V = (0, 0, 1). Point light: L = (0, 0.6, 0.8),
// N.L = 0.8, R = (0, -0.6, 0.8), R.V = 0.8, exponent 128/128 = 1. Sun: L = (0, 1, 1)/sqrt 2,
// N.L = R.V = 0.7071. Per channel 0.4 A + (0.2 * 0.8 + 0.8 d) + 0.5 (0.2 * 0.7071 + 0.7071 d):
//   red   (d = 0.5): 0.08 + 0.56 + 0.24749 = 0.88749 -> 226
//   green (d = 0.1): 0.08 + 0.24 + 0.10607 = 0.42607 -> 108
// Blue lamp at (16, 24): 0.2, 0.3, 0.9 -> 51, 76, 229.
// Back wall at (16, 28): 0.8 green -> 204.
// Lit floor at (4, 8): P = (-3, -2, -8), N = (0, 1, 0). Point light: L = (3, 5, 8)/sqrt 98,
// N.L = 0.50508; sun N.L = 0.7071. 0.3 A + 0.5 * 0.50508 + 0.5 * 0.7071 * 0.5 = 0.48931 -> 124.
// Shadowed floor at (16, 8): P = (0, -2, -8); the red sphere blocks both lights (the shadow
// rays pass 0.10 and 0.71 from its centre), leaving 0.3 A = 0.06 -> 15.
// Mirror at (8, 16): 0.5 A = 0.1 -> 25; at depth 3 plus 0.9 * 0.6 red from the square behind
// the eye: 0.64 -> 163.
// Pane at (28, 16): black; at depth 3 the refracted ray reaches the wall: 0.5 * 0.8 -> 102.
const Pixel ShowcasePixels[] = {
    {"red sphere", 16, 16, {226, 108, 108}, {226, 108, 108}},
    {"blue lamp", 16, 24, {51, 76, 229}, {51, 76, 229}},
    {"back wall", 16, 28, {0, 204, 0}, {0, 204, 0}},
    {"lit floor", 4, 8, {124, 124, 124}, {124, 124, 124}},
    {"shadowed floor", 16, 8, {15, 15, 15}, {15, 15, 15}},
    {"mirror", 8, 16, {25, 25, 25}, {163, 25, 25}},
    {"glass pane", 28, 16, {0, 0, 0}, {0, 102, 0}},
};

std::vector<unsigned char> render(std::unique_ptr<Scene> scene, int width, int height,
                                  const RenderSettings& settings, int threads = 0) {
    RayTracer engine;
    EXPECT_TRUE(engine.setScene(std::move(scene)));
    EXPECT_TRUE(engine.prepareRender(width, height));
    if (threads == 0) {
        engine.renderRows(0, height, settings);
    } else {
        renderAllRows(engine, 0, height, threads, settings);
    }
    return std::vector<unsigned char>(engine.buffer.get(), engine.buffer.get() + engine.bufferSize);
}

TEST(RenderTest, ShowcasePixelsAndFile) {
    for (int depth : {0, 3}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        RayTracer engine;
        ASSERT_TRUE(engine.setScene(showcase()));
        ASSERT_TRUE(engine.prepareRender(32, 32));
        engine.renderRows(0, 32, batchSettings(depth));
        for (const Pixel& p : ShowcasePixels) {
            SCOPED_TRACE(p.name);
            const unsigned char* expected = depth == 0 ? p.depth0 : p.depth3;
            const unsigned char* px = engine.buffer.get() + 3 * (p.j * 32 + p.i);
            EXPECT_EQ(expected[0], px[0]) << "red";
            EXPECT_EQ(expected[1], px[1]) << "green";
            EXPECT_EQ(expected[2], px[2]) << "blue";
        }

        unsigned char* image;
        int width, height;
        engine.getImage(image, width, height);
        const std::vector<unsigned char> before(image, image + 3 * width * height);
        const std::string path = testing_support::makeTempDir() + "/showcase.bmp";
        ASSERT_EQ(0, writeBmpFile(path.c_str(), width, height, image));
        const std::string file = testing_support::readFile(path);
        // 32 pixels of 3 bytes make rows of 96 bytes, already a multiple of 4.
        ASSERT_EQ(54u + 96 * 32, file.size());
        const unsigned char header[54] = {
            'B', 'M', 0x36, 0x0c, 0,    0,    0, 0, 0,    0,    54, 0, 0, 0,  // file header
            40,  0,   0,    0,    32,   0,    0, 0, 32,   0,    0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
            0,   0,   0,    0,    0x12, 0x0b, 0, 0, 0x12, 0x0b, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0};
        EXPECT_EQ(0, std::memcmp(header, file.data(), 54));
        for (const Pixel& p : ShowcasePixels) {
            SCOPED_TRACE(p.name);
            const unsigned char* expected = depth == 0 ? p.depth0 : p.depth3;
            const size_t at = 54 + 96 * p.j + 3 * p.i;  // bottom row first, blue green red
            EXPECT_EQ(expected[2], static_cast<unsigned char>(file[at]));
            EXPECT_EQ(expected[1], static_cast<unsigned char>(file[at + 1]));
            EXPECT_EQ(expected[0], static_cast<unsigned char>(file[at + 2]));
        }
        EXPECT_EQ(before, std::vector<unsigned char>(image, image + 3 * width * height))
            << "writing leaves the buffer as it was";
    }
}

TEST(RenderTest, TreeAndLoopRenderTheSameShowcase) {
    const std::vector<unsigned char> byHierarchy = render(showcase(), 48, 48, batchSettings(3));
    RenderSettings settings;
    settings.depthLimit = 3;
    settings.accelerated = false;
    // Interactive mode also attenuates with distance; switch it off to compare the paths.
    settings.attenConstant = 1;
    settings.attenLinear = 0;
    settings.attenQuadratic = 0;
    const std::vector<unsigned char> byLoop = render(showcase(), 48, 48, settings);
    EXPECT_EQ(byHierarchy, byLoop);
}

TEST(RenderTest, SevenSpheresSeenFromTheMiddleOfTheirRow) {
    // Spheres of radius 0.45 at x = -3 .. 3 on the line y = 0, z = -8. The eye lies on the
    // scene box's plane of symmetry x = 0; every sphere must show, its centre at pixel 32 + 8k.
    SceneBuilder b;
    for (int k = -3; k <= 3; ++k) {
        b.sphere({double(k), 0, -8}, 0.45, MaterialRecipe().emissive(grey(1)));
    }
    const std::vector<unsigned char> image = render(b.release(), 64, 64, batchSettings());
    int lit = 0;
    for (int k = -3; k <= 3; ++k) {
        SCOPED_TRACE("sphere at x = " + std::to_string(k));
        const size_t at = 3 * (32 * 64 + 32 + 8 * k);
        EXPECT_EQ(255, image[at]);
        EXPECT_EQ(255, image[at + 1]);
        EXPECT_EQ(255, image[at + 2]);
    }
    for (size_t n = 0; n < image.size(); n += 3) {
        lit += image[n] == 255;
    }
    EXPECT_GT(lit, 7 * 20) << "whole discs, not single pixels";
}

TEST(RenderTest, ThreadCountDoesNotChangeThePicture) {
    const RenderSettings settings = batchSettings(3);
    const std::vector<unsigned char> one = render(showcase(), 96, 96, settings, 1);
    const std::vector<unsigned char> four = render(showcase(), 96, 96, settings, 4);
    const std::vector<unsigned char> plain = render(showcase(), 96, 96, settings);
    EXPECT_EQ(one, four);
    EXPECT_EQ(one, plain);
}

TEST(RenderTest, ThreadCountDoesNotChangeAnAntialiasedPicture) {
    // Antialiased pixels share corners with the rows below and above; rows traced out of order
    // must still read each corner sampled once at its place.
    RenderSettings settings;
    settings.antialias = true;
    settings.depthLimit = 1;
    const std::vector<unsigned char> inOrder = render(showcase(), 64, 64, settings);
    EXPECT_EQ(inOrder, render(showcase(), 64, 64, settings, 1));
    EXPECT_EQ(inOrder, render(showcase(), 64, 64, settings, 2));
    EXPECT_EQ(inOrder, render(showcase(), 64, 64, settings, 9));
}

TEST(RenderTest, TailRowsTracedInPartsAreWholeWhenReported) {
    // Wide enough for the last rows to be traced in parts; each row, when reported, must hold
    // the single-threaded picture's bytes, and be reported once.
    const RenderSettings settings = batchSettings(3);
    constexpr int W = 300, H = 40;
    const std::vector<unsigned char> expected = render(showcase(), W, H, settings);
    for (const int threads : {2, 3, 7, 40}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        RayTracer engine;
        ASSERT_TRUE(engine.setScene(showcase()));
        ASSERT_TRUE(engine.prepareRender(W, H));
        std::mutex lock;
        std::vector<int> reports(H, 0);
        std::vector<int> wrong;
        renderAllRows(engine, 0, H, threads, settings, nullptr, [&](int j) {
            const size_t at = 3 * static_cast<size_t>(W) * j;
            const bool whole = std::memcmp(engine.buffer.get() + at, expected.data() + at,
                                           3 * static_cast<size_t>(W)) == 0;
            std::lock_guard<std::mutex> guard(lock);
            ++reports[j];
            if (!whole) {
                wrong.push_back(j);
            }
        });
        EXPECT_EQ(std::vector<int>(H, 1), reports);
        EXPECT_EQ(std::vector<int>{}, wrong) << "rows reported before all their parts were in";
        EXPECT_EQ(0, std::memcmp(engine.buffer.get(), expected.data(), expected.size()));
    }
}

TEST(RenderTest, RowRangeAndStopFlagOfTheThreadedRender) {
    const RenderSettings settings = batchSettings();
    RayTracer engine;
    ASSERT_TRUE(engine.setScene(showcase()));
    ASSERT_TRUE(engine.prepareRender(16, 16));
    std::mutex lock;
    std::vector<int> done;
    const auto record = [&](int row) {
        std::lock_guard<std::mutex> guard(lock);
        done.push_back(row);
    };
    renderAllRows(engine, 4, 1000, 4, settings, nullptr, record);
    std::sort(done.begin(), done.end());
    EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), done);
    const std::vector<unsigned char> full = render(showcase(), 16, 16, settings);
    for (int j = 0; j < 16; ++j) {
        const bool traced = j >= 4;
        const int at = 3 * 16 * j;
        EXPECT_EQ(
            0, std::memcmp(engine.buffer.get() + at,
                           traced ? full.data() + at : std::vector<unsigned char>(48).data(), 48))
            << "row " << j;
    }
    done.clear();
    renderAllRows(engine, -3, 2, 1, settings, nullptr, record);
    EXPECT_EQ((std::vector<int>{0, 1}), done) << "rows below the image do not exist";

    const std::atomic<bool> stop{true};
    ASSERT_TRUE(engine.prepareRender(16, 16));
    renderAllRows(engine, 0, 16, 4, settings, &stop);
    renderAllRows(engine, 0, 16, 1, settings, &stop);
    for (int k = 0; k < engine.bufferSize; ++k) {
        ASSERT_EQ(0, engine.buffer[k]) << "a set stop flag traces nothing";
    }
}

/// Sets ORV_THREADS for one test and restores the previous value.
class ThreadCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("ORV_THREADS");
        hadValue = old != nullptr;
        previous = old ? old : "";
    }
    void TearDown() override {
        if (hadValue) {
            setenv("ORV_THREADS", previous.c_str(), 1);
        } else {
            unsetenv("ORV_THREADS");
        }
    }
    bool hadValue = false;
    std::string previous;
};

TEST_F(ThreadCountTest, ReadsOrvThreads) {
    struct Case {
        const char* value;
        int threads;
    };
    const Case cases[] = {
        {"1", 1},   {"3", 3}, {"4096", 4096}, {"0", 0},    {"-2", 0},
        {"abc", 0}, {"", 0},  {"4x", 0},      {"4097", 0}, {"99999999999999999999", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ORV_THREADS=") + c.value);
        setenv("ORV_THREADS", c.value, 1);
        std::string error;
        EXPECT_EQ(c.threads, renderThreadCount(&error));
        EXPECT_EQ(c.threads == 0, !error.empty());
        if (c.threads == 0) {
            EXPECT_NE(std::string::npos, error.find("ORV_THREADS")) << error;
        }
    }
    unsetenv("ORV_THREADS");
    EXPECT_GE(renderThreadCount(), 1);
}

}  // namespace
