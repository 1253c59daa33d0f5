// Tests of adaptive antialiasing: when quadrants split, what is traced, and the corner cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/ray_tracer.h"
#include "support/printers.h"
#include "support/scene_builder.h"

namespace {

using testing_support::grey;
using testing_support::SceneBuilder;

/// An engine whose samples come from a function of the image position, counted.
class ScriptedTracer : public RayTracer {
public:
    std::function<Vec3(double, double)> image = [](double, double) { return Vec3(); };
    mutable std::vector<std::pair<double, double>> samples;

    ScriptedTracer() { setScene(SceneBuilder().release()); }
    Vec3 sampleAt(const Scene&, double x, double y, const RenderSettings&) const override {
        samples.emplace_back(x, y);
        return image(x, y);
    }
    Vec3 pixelOfUnitSquare(const Vec3& c1, const Vec3& c2, const Vec3& c3, const Vec3& c4) {
        samples.clear();
        return subdivide(0, 0, 1, 1, 1, &c1, &c2, &c3, &c4, nullptr, RenderSettings());
    }
};

TEST(AntialiasingTest, EqualSamplesNeedOnlyTheCentre) {
    ScriptedTracer engine;
    const Vec3 c(0.25, 0.5, 0.75);
    engine.image = [c](double, double) { return c; };
    EXPECT_EQ(c, engine.pixelOfUnitSquare(c, c, c, c));
    ASSERT_EQ(1u, engine.samples.size());
    EXPECT_EQ(std::make_pair(0.5, 0.5), engine.samples[0]);
}

TEST(AntialiasingTest, BrightCentreSplitsThreeQuadrants) {
    // Corners black, centre white: Q1 compares c1 with c2 and stays whole at 0.5; the other
    // three split. In each split quadrant only the corner at the pixel centre is white and
    // 1 / 16 does not split again, so each gives (0 + 0 + 0 + 0.5) / 4 = 0.125. The pixel is
    // (0.5 + 3 * 0.125) / 4 = 0.21875.
    ScriptedTracer engine;
    engine.image = [](double x, double y) { return grey(x == 0.5 && y == 0.5 ? 1 : 0); };
    const Vec3 black;
    EXPECT_EQ(grey(0.21875), engine.pixelOfUnitSquare(black, black, black, black));
    // The centre, the four edge midpoints once each, and the centres of three quadrants.
    const std::vector<std::pair<double, double>> expected = {
        {0.5, 0.5}, {0.5, 0},     {1, 0.5}, {0.75, 0.25},
        {0.5, 1},   {0.75, 0.75}, {0, 0.5}, {0.25, 0.75}};
    EXPECT_EQ(expected, engine.samples);
}

TEST(AntialiasingTest, SplitThreshold) {
    struct Case {
        const char* name;
        Vec3 c1, c2, c3, c4, centre;
        size_t samples;
        Vec3 pixel;
    };
    const Vec3 edge = grey(0.3125);
    const Case cases[] = {
        // 0.3125 / 4 is exactly the threshold, which does not split: the pixel is
        // (c1 + c2 + c3 + c4) / 8 + centre / 2 = 0.9375 / 8 + 0.15625.
        {"difference of exactly 0.3125", grey(0), edge, edge, edge, edge, 1, grey(0.2734375)},
        {"just above it", grey(0), grey(0.3126), grey(0.3126), grey(0.3126), grey(0.3126), 4,
         Vec3()},
        // Q1 looks at c1 - c2 only, so it splits although c1 equals the centre.
        {"first quadrant against its neighbour corner",
         {1, 0, 0},
         grey(0),
         {1, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         0,
         Vec3()},
        {"one channel is enough",
         {0, 0, 0.9},
         {0, 0, 0.9},
         {0, 0, 0.9},
         {0, 0, 0.9},
         {0, 0, 0.5},
         0,
         Vec3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTracer engine;
        engine.image = [&c](double x, double y) {
            return x == 0.5 && y == 0.5 ? c.centre : grey(0);
        };
        const Vec3 pixel = engine.pixelOfUnitSquare(c.c1, c.c2, c.c3, c.c4);
        if (c.samples == 1) {
            EXPECT_EQ(1u, engine.samples.size());
            EXPECT_EQ(c.pixel, pixel);
        } else {
            EXPECT_GT(engine.samples.size(), 1u) << "some quadrant splits";
        }
    }
}

TEST(AntialiasingTest, NoSquareBelowThePixelSplitsAgain) {
    // Extreme samples everywhere: every level-1 quadrant splits, and the level-2 squares each
    // add their centre only, at most nine new samples in all.
    ScriptedTracer engine;
    engine.image = [](double x, double y) {
        return grey((static_cast<int>(x * 8) + static_cast<int>(y * 8)) % 2);
    };
    engine.pixelOfUnitSquare(grey(1), grey(0), grey(1), grey(0));
    EXPECT_LE(engine.samples.size(), 9u);
}

TEST(AntialiasingTest, CornersAreSharedAcrossPixels) {
    RenderSettings settings;
    settings.antialias = true;
    ScriptedTracer engine;
    // A smooth image: no quadrant splits, and each pixel gets (corners) / 8 + centre / 2,
    // which for a linear image is its value at the pixel centre.
    engine.image = [](double x, double y) { return Vec3(x, y, 0.5); };
    ASSERT_TRUE(engine.prepareRender(8, 4));
    engine.samples.clear();
    engine.renderRows(0, 4, settings);
    EXPECT_EQ(size_t(9 * 5 + 8 * 4), engine.samples.size()) << "each corner traced once";
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 8; ++i) {
            const unsigned char* px = engine.buffer.get() + 3 * (j * 8 + i);
            EXPECT_EQ(static_cast<int>((i + 0.5) / 8 * 255), px[0]) << i << "," << j;
            EXPECT_EQ(static_cast<int>((j + 0.5) / 4 * 255), px[1]) << i << "," << j;
            EXPECT_EQ(127, px[2]);
        }
    }
}

TEST(AntialiasingTest, BufferWithoutACacheIsSampledPlainly) {
    // After a load the buffer is 256 wide but no render has sized the corner cache yet.
    RenderSettings settings;
    settings.antialias = true;
    ScriptedTracer engine;
    engine.image = [](double, double) { return grey(1); };
    engine.samples.clear();
    engine.renderPixel(3, 5, settings);
    ASSERT_EQ(1u, engine.samples.size());
    EXPECT_EQ(std::make_pair(3 / 256.0, 5 / 256.0), engine.samples[0]);
    EXPECT_EQ(255, engine.buffer[3 * (5 * 256 + 3)]);
}

// The square of the sequence tests: offset and wider than high, so that a mixed-up
// coordinate or a midpoint on the wrong edge shows; every position is an exact binary
// fraction.
constexpr double X = 0.25, Y = 0.5, DX = 0.125, DY = 0.25;

// The positions subdivide may sample inside that square, by name: the centre C, the edge
// midpoints (bottom, right, top, left) and the centres of the quadrants Q1 to Q4.
const std::map<std::string, std::pair<double, double>>& namedPoints() {
    static const std::map<std::string, std::pair<double, double>> points = {
        {"C", {X + DX / 2, Y + DY / 2}},
        {"mb", {X + DX / 2, Y}},
        {"mr", {X + DX, Y + DY / 2}},
        {"mt", {X + DX / 2, Y + DY}},
        {"ml", {X, Y + DY / 2}},
        {"q1", {X + DX / 4, Y + DY / 4}},
        {"q2", {X + 3 * DX / 4, Y + DY / 4}},
        {"q3", {X + 3 * DX / 4, Y + 3 * DY / 4}},
        {"q4", {X + DX / 4, Y + 3 * DY / 4}},
    };
    return points;
}

std::vector<std::string> namesOf(const std::vector<std::pair<double, double>>& samples) {
    std::vector<std::string> names;
    for (const auto& s : samples) {
        std::string name = "(" + std::to_string(s.first) + ", " + std::to_string(s.second) + ")";
        for (const auto& p : namedPoints()) {
            if (p.second == s) {
                name = p.first;
            }
        }
        names.push_back(name);
    }
    return names;
}

TEST(AntialiasingTest, WhatIsTracedAndInWhichOrder) {
    struct Case {
        const char* name;
        int level;
        Vec3 c1, c2, c3, c4;
        Vec3 centre;  // the sample at C; every other new sample is `other`
        Vec3 other;
        std::vector<std::string> traced;
        bool checkPixel;
        Vec3 pixel;
    };
    const Vec3 red(1, 0, 0);
    const Case cases[] = {
        {"five equal samples",
         1,
         grey(0.4),
         grey(0.4),
         grey(0.4),
         grey(0.4),
         grey(0.4),
         grey(0.9),
         {"C"},
         true,
         grey(0.4)},
        // Q1 compares c1 with c2 and stays whole; Q2 traces mb and mr, Q3 only mt, Q4 only
        // ml, each then its own centre.
        {"dark corners, bright centre",
         1,
         grey(0),
         grey(0),
         grey(0),
         grey(0),
         grey(1),
         grey(0),
         {"C", "mb", "mr", "q2", "mt", "q3", "ml", "q4"},
         true,
         grey(0.21875)},
        // |0.3125 - 0| / 4 is exactly the threshold: (4 * 0.3125) / 8 + 0 / 2.
        {"difference of exactly 0.3125",
         1,
         grey(0.3125),
         grey(0.3125),
         grey(0.3125),
         grey(0.3125),
         grey(0),
         grey(1),
         {"C"},
         true,
         grey(0.15625)},
        // c1 equals the centre, but Q1 looks at c1 - c2 = 1 and splits, as does Q2. Q1's
        // squares: (1 + 0) / 2, 0, (1 + 0) / 2, 0, so 0.25; Q2's: 0, 0, 0, (1 + 0) / 2, so
        // 0.125; Q3 and Q4 stay whole at 1. The pixel's red is 2.375 / 4.
        {"lower-left corner against the lower-right one",
         1,
         red,
         grey(0),
         red,
         red,
         red,
         grey(0),
         {"C", "mb", "ml", "q1", "mr", "q2"},
         true,
         Vec3(0.59375, 0, 0)},
        // Every quadrant splits: nine new samples, each midpoint traced once.
        {"all four quadrants split",
         1,
         grey(1),
         grey(0),
         grey(1),
         grey(0),
         grey(0.5),
         grey(0.25),
         {"C", "mb", "ml", "q1", "mr", "q2", "mt", "q3", "q4"},
         false,
         Vec3()},
        // A difference of 1 at level 2 is 1 / 16, below the threshold.
        {"extreme samples at level 2",
         2,
         grey(1),
         grey(0),
         grey(1),
         grey(0),
         grey(0),
         grey(1),
         {"C"},
         true,
         grey(0.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTracer engine;
        const auto centre = namedPoints().at("C");
        engine.image = [&c, centre](double x, double y) {
            return std::make_pair(x, y) == centre ? c.centre : c.other;
        };
        engine.samples.clear();
        const Vec3 pixel = engine.subdivide(X, Y, DX, DY, c.level, &c.c1, &c.c2, &c.c3, &c.c4,
                                            nullptr, RenderSettings());
        EXPECT_EQ(c.traced, namesOf(engine.samples));
        if (c.checkPixel) {
            EXPECT_EQ(c.pixel, pixel);
        }
    }
}

TEST(AntialiasingTest, RandomSamplesNeverSplitBelowThePixel) {
    // Clamped samples differ by at most 1, and a split at level 2 or deeper would need more
    // than 1.25; at level 1 no position is traced twice and no corner is traced at all.
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    auto colour = [&] { return Vec3(unit(random), unit(random), unit(random)); };
    ScriptedTracer engine;
    engine.image = [&](double, double) { return colour(); };
    for (int round = 0; round < 500; ++round) {
        const Vec3 c1 = colour(), c2 = colour(), c3 = colour(), c4 = colour();
        for (int level = 1; level <= 3; ++level) {
            engine.samples.clear();
            engine.subdivide(X, Y, DX, DY, level, &c1, &c2, &c3, &c4, nullptr, RenderSettings());
            if (level > 1) {
                ASSERT_EQ(1u, engine.samples.size()) << "level " << level << " split";
                continue;
            }
            ASSERT_LE(engine.samples.size(), 9u);
            std::map<std::pair<double, double>, int> seen;
            for (const auto& s : engine.samples) {
                ASSERT_EQ(1, ++seen[s]) << "traced twice: " << s.first << ", " << s.second;
                for (double cx : {X, X + DX}) {
                    for (double cy : {Y, Y + DY}) {
                        ASSERT_FALSE(s.first == cx && s.second == cy) << "a corner was traced";
                    }
                }
            }
        }
    }
}

// Renders a whole image antialiased and counts the samples at each pixel corner.
class AntialiasedRender : public testing::Test {
protected:
    static constexpr int W = 5, H = 3;
    RenderSettings settings;
    ScriptedTracer engine;

    void SetUp() override {
        settings.antialias = true;
        ASSERT_TRUE(engine.prepareRender(W, H));
        engine.samples.clear();
    }

    // Which corner (cx, cy) a sample lies on, allowing for the rounding of x + dx; false for
    // a sample inside a pixel.
    static bool cornerOf(const std::pair<double, double>& s, int& cx, int& cy) {
        cx = static_cast<int>(std::lround(s.first * W));
        cy = static_cast<int>(std::lround(s.second * H));
        return std::fabs(s.first - static_cast<double>(cx) / W) < 1e-12 &&
               std::fabs(s.second - static_cast<double>(cy) / H) < 1e-12;
    }
};

TEST_F(AntialiasedRender, EveryCornerIsTracedOncePerRender) {
    engine.image = [](double x, double y) { return Vec3(x, y, 0.5); };
    for (int render = 0; render < 2; ++render) {
        SCOPED_TRACE("render " + std::to_string(render + 1));
        ASSERT_TRUE(engine.prepareRender(W, H));
        engine.samples.clear();
        engine.renderRows(0, H, settings);
        int counts[W + 1][H + 1] = {};
        int inside = 0;
        for (const auto& s : engine.samples) {
            int cx, cy;
            if (cornerOf(s, cx, cy)) {
                ++counts[cx][cy];
            } else {
                ++inside;
            }
        }
        for (int cx = 0; cx <= W; ++cx) {
            for (int cy = 0; cy <= H; ++cy) {
                EXPECT_EQ(1, counts[cx][cy]) << "corner " << cx << ", " << cy;
            }
        }
        // A smooth image splits nothing: one centre per pixel besides the shared corners.
        EXPECT_EQ(W * H, inside);
    }
}

TEST_F(AntialiasedRender, PixelsReadOnlyCornersOfTheirOwnRender) {
    // The cache outlives a render at the same size. A second render of a black image must
    // not see the white corners of the first: each corner is written before it is read.
    engine.image = [](double, double) { return grey(1); };
    engine.renderRows(0, H, settings);
    ASSERT_EQ(255, engine.buffer[0]);
    engine.image = [](double, double) { return grey(0); };
    ASSERT_TRUE(engine.prepareRender(W, H));
    engine.renderRows(0, H, settings);
    for (int b = 0; b < W * H * 3; ++b) {
        EXPECT_EQ(0, engine.buffer[b]) << "byte " << b;
    }
}

TEST_F(AntialiasedRender, WithoutAntialiasingEachPixelSamplesItsLowerLeftCorner) {
    settings.antialias = false;
    engine.renderRows(0, H, settings);
    ASSERT_EQ(static_cast<size_t>(W * H), engine.samples.size());
    for (int j = 0; j < H; ++j) {
        for (int i = 0; i < W; ++i) {
            const auto& s = engine.samples[static_cast<size_t>(j * W + i)];
            EXPECT_EQ(std::make_pair(static_cast<double>(i) / W, static_cast<double>(j) / H), s);
        }
    }
}

}  // namespace
