// One render traced row by row: any thread count and row order gives the same bytes, corners
// are shared, the antialias setting is read per row, jitter is fixed by render seed and row.
#include "engine/render_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/jitter.h"
#include "engine/parallel_render.h"
#include "engine/ray_tracer.h"
#include "scene/shapes/trimesh.h"
#include "support/printers.h"
#include "support/scene_builder.h"

namespace {

using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::SceneBuilder;
using testing_support::translation;

// Spheres in front of a lit floor: silhouettes, shadow edges, a mirror and flat regions.
std::unique_ptr<Scene> edgyScene() {
    SceneBuilder b;
    b.sphere({-0.6, 0, -4}, 0.7, MaterialRecipe().diffuse({0.8, 0.2, 0.1}).specular(grey(0.3)));
    b.sphere({0.7, 0.3, -5}, 0.8,
             MaterialRecipe().ambient(grey(0.2)).reflective(grey(0.7)).diffuse(grey(0.1)));
    b.sphere({0.2, 1.2, -7}, 0.5, MaterialRecipe().emissive({0.2, 0.4, 1}));
    b.square(translation({0, -1, -5}) * testing_support::rotation({1, 0, 0}, -90) *
                 testing_support::scaling({10, 10, 1}),
             MaterialRecipe().diffuse(grey(0.7)).ambient(grey(0.3)));
    b.pointLight({2, 4, 0}, grey(1));
    return b.release();
}

std::vector<unsigned char> bufferOf(const RayTracer& engine) {
    return std::vector<unsigned char>(engine.buffer.get(), engine.buffer.get() + engine.bufferSize);
}

// Prepares a render at the same size. The corner cache outlives renders, and what an earlier
// render left there would hide a corner this one reads without tracing: fill it with a colour
// no corner of the test scenes has.
void prepareAgain(RayTracer& engine) {
    EXPECT_TRUE(engine.prepareRender(engine.bufferWidth, engine.bufferHeight));
    std::fill(engine.cornerCache.begin(), engine.cornerCache.end(), Vec3(0.9, 0.01, 0.6));
}

// Traces rows of one pass in the given order on this thread.
std::vector<unsigned char> renderInOrder(RayTracer& engine, const std::vector<int>& rows,
                                         const RenderSettings& settings) {
    prepareAgain(engine);
    RenderPass pass(engine);
    for (int j : rows) {
        EXPECT_EQ(engine.bufferWidth, pass.renderRow(j, engine.buffer.get(), settings));
    }
    return bufferOf(engine);
}

std::vector<unsigned char> renderOnThreads(RayTracer& engine, int threads,
                                           const RenderSettings& settings) {
    prepareAgain(engine);
    renderAllRows(engine, 0, engine.bufferHeight, threads, settings);
    return bufferOf(engine);
}

// The renderer as specified: renderPixel over rows from 0, each left to right.
std::vector<unsigned char> renderInRowOrder(RayTracer& engine, const RenderSettings& settings) {
    prepareAgain(engine);
    engine.renderRows(0, engine.bufferHeight, settings);
    return bufferOf(engine);
}

class RenderPassTest : public ::testing::Test {
protected:
    static constexpr int W = 53, H = 37;
    RenderSettings settings;
    RayTracer engine;

    void SetUp() override {
        settings.depthLimit = 2;
        ASSERT_TRUE(engine.setScene(edgyScene()));
        ASSERT_TRUE(engine.prepareRender(W, H));
    }

    std::vector<int> rowsFromBottom() const {
        std::vector<int> rows(H);
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
};

// Scenes whose searches walk eight primary rays at once: a mesh (with a floor and a few
// spheres beside it) and a field of spheres; every ray reflects.
std::unique_ptr<Scene> packetScene(bool withMesh) {
    SceneBuilder b;
    const Material shiny = MaterialRecipe()
                               .diffuse(grey(0.6))
                               .ambient(grey(0.2))
                               .specular(grey(0.5))
                               .shininess(0.3)
                               .reflective(grey(0.3));
    b.square(translation({0, -1.2, -5}) * testing_support::rotation({1, 0, 0}, -90) *
                 testing_support::scaling({12, 12, 1}),
             shiny);
    for (int i = 0; i < (withMesh ? 4 : 48); ++i) {
        b.sphere({-3 + 0.8 * (i % 8), -0.8 + 0.5 * (i / 8), -6 - 0.3 * (i % 5)}, 0.35, shiny);
    }
    if (withMesh) {
        Trimesh& m = b.add<Trimesh>(translation({0.5, 0, -5}), shiny);
        constexpr int Rings = 24;
        for (int i = 0; i <= Rings; ++i) {
            for (int j = 0; j < Rings; ++j) {
                const double theta = M_PI * i / Rings, phi = 2 * M_PI * j / Rings;
                const double r = 1 + 0.1 * std::sin(5 * phi) * std::sin(3 * theta);
                m.addVertex({r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
                             r * std::sin(theta) * std::sin(phi)});
            }
        }
        for (int i = 0; i < Rings; ++i) {
            for (int j = 0; j < Rings; ++j) {
                const int a = i * Rings + j, c = i * Rings + (j + 1) % Rings;
                m.addFace(a, c, c + Rings);
                m.addFace(a, c + Rings, a + Rings);
            }
        }
        m.computeVertexNormals();
    }
    b.pointLight({2, 4, 0}, grey(1));
    b.directionalLight({-1, -2, -1}, grey(0.4));
    return b.release();
}

TEST(RenderPassPacketTest, RowsTracedEightAtATimeGiveTheOneSampleAtATimePicture) {
    // renderRows samples one pixel at a time; the pass traces a row's primary rays together
    // (the width leaves a short group at the end of each row).
    for (const bool withMesh : {true, false}) {
        SCOPED_TRACE(withMesh ? "mesh" : "spheres");
        RayTracer engine;
        ASSERT_TRUE(engine.setScene(packetScene(withMesh)));
        ASSERT_TRUE(engine.prepareRender(61, 41));
        RenderSettings settings;
        settings.depthLimit = 2;
        for (const bool aa : {false, true}) {
            SCOPED_TRACE(aa ? "antialiased" : "plain");
            settings.antialias = aa;
            const std::vector<unsigned char> expected = renderInRowOrder(engine, settings);
            EXPECT_EQ(expected, renderOnThreads(engine, 1, settings));
            EXPECT_EQ(expected, renderOnThreads(engine, 3, settings));
        }
    }
}

TEST_F(RenderPassTest, AnyThreadCountAndRowOrderGivesTheSingleThreadedPicture) {
    std::vector<int> shuffled = rowsFromBottom();
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
    std::vector<int> topDown = rowsFromBottom();
    std::reverse(topDown.begin(), topDown.end());
    const int all = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (const bool aa : {false, true}) {
        SCOPED_TRACE(aa ? "antialiased" : "plain");
        settings.antialias = aa;
        const std::vector<unsigned char> expected = renderInRowOrder(engine, settings);
        for (int threads : {1, 2, 3, all, 16}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_EQ(expected, renderOnThreads(engine, threads, settings));
        }
        EXPECT_EQ(expected, renderInOrder(engine, topDown, settings)) << "top row first";
        EXPECT_EQ(expected, renderInOrder(engine, shuffled, settings)) << "rows in random order";
    }
    settings.antialias = false;
    const std::vector<unsigned char> plain = renderInRowOrder(engine, settings);
    settings.antialias = true;
    EXPECT_NE(plain, renderInRowOrder(engine, settings)) << "the scene has edges to refine";
}

// Samples come from a function of the image position and are counted, from any thread.
class CountingTracer : public RayTracer {
public:
    CountingTracer() { setScene(SceneBuilder().release()); }
    Vec3 sampleAt(const Scene&, double x, double y, const RenderSettings&) const override {
        std::lock_guard<std::mutex> guard(lock);
        samples.emplace_back(x, y);
        return Vec3(x, y, 0.5);
    }
    mutable std::mutex lock;
    mutable std::vector<std::pair<double, double>> samples;
};

TEST(RenderPassCornersTest, EveryCornerIsTracedOnceWhateverTheThreads) {
    RenderSettings settings;
    settings.antialias = true;
    constexpr int W = 40, H = 30;
    for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        CountingTracer engine;
        ASSERT_TRUE(engine.prepareRender(W, H));
        renderAllRows(engine, 0, H, threads, settings);
        std::map<std::pair<long, long>, int> corners;
        int inside = 0;
        for (const auto& s : engine.samples) {
            const long cx = std::lround(s.first * W), cy = std::lround(s.second * H);
            if (std::fabs(s.first - double(cx) / W) < 1e-12 &&
                std::fabs(s.second - double(cy) / H) < 1e-12) {
                ++corners[{cx, cy}];
            } else {
                ++inside;
            }
        }
        EXPECT_EQ(static_cast<size_t>((W + 1) * (H + 1)), corners.size());
        for (const auto& c : corners) {
            ASSERT_EQ(1, c.second) << "corner " << c.first.first << ", " << c.first.second;
        }
        // A linear image splits nothing: one centre per pixel besides the shared corners.
        EXPECT_EQ(W * H, inside);
    }
}

TEST_F(RenderPassTest, AntialiasIsReadAsEachRowBegins) {
    // Switched on after row k: rows from k on equal those of a render antialiased throughout
    // (their corners traced in this render, none left from an earlier one), the rows below
    // those of a plain render. Switched off again, rows are plain once more.
    settings.antialias = false;
    const std::vector<unsigned char> plain = renderInRowOrder(engine, settings);
    settings.antialias = true;
    const std::vector<unsigned char> smooth = renderInRowOrder(engine, settings);
    const size_t rowBytes = 3 * W;
    for (int k : {0, 1, 15, H - 1}) {
        SCOPED_TRACE("switched on at row " + std::to_string(k));
        prepareAgain(engine);
        RenderPass pass(engine);
        settings.antialias = false;
        for (int j = 0; j < H; ++j) {
            if (j == k) {
                settings.antialias = true;
            }
            if (j == k + 10) {
                settings.antialias = false;
            }
            ASSERT_EQ(W, pass.renderRow(j, engine.buffer.get(), settings));
            const std::vector<unsigned char>& want = j >= k && j < k + 10 ? smooth : plain;
            EXPECT_TRUE(std::equal(want.begin() + j * rowBytes, want.begin() + (j + 1) * rowBytes,
                                   engine.buffer.get() + j * rowBytes))
                << "row " << j;
        }
    }
}

TEST_F(RenderPassTest, StopKeepsThePixelsTracedSoFar) {
    settings.antialias = false;
    const std::vector<unsigned char> full = renderInRowOrder(engine, settings);
    ASSERT_TRUE(engine.prepareRender(W, H));
    // A tracer that raises the stop flag at its n-th sample.
    struct StopAt : RayTracer {
        mutable int left = 0;
        std::atomic<bool>* flag = nullptr;
        Vec3 sampleAt(const Scene& s, double x, double y,
                      const RenderSettings& settings) const override {
            if (--left == 0) {
                flag->store(true);
            }
            return RayTracer::sampleAt(s, x, y, settings);
        }
    };
    StopAt stopping;
    ASSERT_TRUE(stopping.setScene(edgyScene()));
    ASSERT_TRUE(stopping.prepareRender(W, H));
    std::atomic<bool> stop{false};
    stopping.flag = &stop;
    stopping.left = 20;
    RenderPass pass(stopping);
    EXPECT_EQ(20, pass.renderRow(4, stopping.buffer.get(), settings, &stop));
    EXPECT_TRUE(std::equal(full.begin() + 4 * 3 * W, full.begin() + (4 * W + 20) * 3,
                           stopping.buffer.get() + 4 * 3 * W));
    EXPECT_EQ(0, pass.renderRow(5, stopping.buffer.get(), settings, &stop))
        << "a set flag traces nothing";
    for (int b = (4 * W + 20) * 3; b < stopping.bufferSize; ++b) {
        ASSERT_EQ(0, stopping.buffer[b]) << "byte " << b;
    }

    // Antialiased: stopped within the row's corners, nothing is stored; a later row that
    // needs those corners traces them from the start.
    settings.antialias = true;
    const std::vector<unsigned char> smooth = renderInRowOrder(engine, settings);
    prepareAgain(stopping);
    stop = false;
    stopping.left = 10;
    RenderPass smoothPass(stopping);
    EXPECT_EQ(0, smoothPass.renderRow(7, stopping.buffer.get(), settings, &stop));
    stop = false;
    stopping.left = -1;
    for (int j = 0; j < H; ++j) {
        ASSERT_EQ(W, smoothPass.renderRow(j, stopping.buffer.get(), settings, &stop));
    }
    EXPECT_EQ(smooth, bufferOf(stopping));
}

TEST_F(RenderPassTest, JitterIsFixedByTheRenderSeedAndTheRow) {
    settings.jitter = true;
    std::vector<int> topDown = rowsFromBottom();
    std::reverse(topDown.begin(), topDown.end());
    for (const bool aa : {false, true}) {
        SCOPED_TRACE(aa ? "antialiased" : "plain");
        settings.antialias = aa;
        // The same state of the process's generator gives the same render seed.
        std::srand(99);
        const std::vector<unsigned char> first = renderOnThreads(engine, 1, settings);
        std::srand(99);
        EXPECT_EQ(first, renderOnThreads(engine, 5, settings));
        std::srand(99);
        EXPECT_EQ(first, renderInOrder(engine, topDown, settings));
        // The next render draws another seed and jitters otherwise.
        EXPECT_NE(first, renderOnThreads(engine, 5, settings));
        settings.jitter = false;
        EXPECT_NE(first, renderOnThreads(engine, 5, settings)) << "jitter moved some samples";
        settings.jitter = true;
    }
}

TEST(JitterSequenceTest, StepsAreFixedPerRowAndSpreadEvenly) {
    const auto draw = [](unsigned seed, int row, JitterStream stream) {
        JitterSequence s(seed, row, stream);
        std::vector<int> steps(2000);
        for (int& v : steps) {
            v = s.nextStep();
        }
        return steps;
    };
    const std::vector<int> a = draw(7, 3, JitterStream::Pixels);
    EXPECT_EQ(a, draw(7, 3, JitterStream::Pixels));
    EXPECT_NE(a, draw(7, 4, JitterStream::Pixels));
    EXPECT_NE(a, draw(7, 3, JitterStream::Corners));
    EXPECT_NE(a, draw(8, 3, JitterStream::Pixels));
    int counts[11] = {};
    for (int v : a) {
        ASSERT_GE(v, -5);
        ASSERT_LE(v, 5);
        ++counts[v + 5];
    }
    for (int c : counts) {
        EXPECT_GT(c, 120) << "each of the eleven steps about 2000 / 11 times";
    }

    // A thread draws from the installed sequence, and from rand() again afterwards.
    JitterSequence installed(7, 3, JitterStream::Pixels);
    std::srand(5);
    const int fromRand = std::rand() % 11 - 5;
    std::srand(5);
    {
        ThreadJitter use(installed);
        EXPECT_EQ(a[0], jitterStep());
        EXPECT_EQ(a[1], jitterStep());
    }
    EXPECT_EQ(fromRand, jitterStep());
}

}  // namespace
