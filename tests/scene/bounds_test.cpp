// Tests of the axis-aligned box: the slab test against rays and the overlap test with slack.
#include "scene/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "support/printers.h"
#include "support/seed.h"

namespace {

using testing_support::seedTrace;
using testing_support::testSeed;

const Bounds unitBox({-1, -1, -1}, {1, 1, 1});

TEST(BoundsTest, SlabTest) {
    struct Case {
        const char* name;
        Vec3 origin, direction;
        bool hit;
        double tMin, tMax;
    };
    const Case cases[] = {
        {"straight through", {0, 0, -5}, {0, 0, 1}, true, 4, 6},
        {"direction of length 2 halves the parameters", {0, 0, -5}, {0, 0, 2}, true, 2, 3},
        {"negative direction", {0, 0, 5}, {0, 0, -1}, true, 4, 6},
        // Axes along which the direction is zero are not tested at all.
        {"beside the box, parallel to two slabs", {5, 0, -5}, {0, 0, 1}, true, 4, 6},
        {"box behind the origin", {0, 0, 5}, {0, 0, 1}, false, -6, -4},
        {"origin inside", {0, 0, 0.5}, {0, 0, 1}, true, -1.5, 0.5},
        {"diagonal through a corner region", {-3, -3, 0}, {1, 1, 0}, true, 2, 4},
        {"diagonal missing the box", {-3, 0, 0}, {1, 1, 0}, false, 2, 1},
        {"grazing an edge", {-3, 1, 0}, {1, 0, 0}, true, 2, 4},
        {"origin on the far face leaving", {0, 0, 1}, {0, 0, 1}, true, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double tMin = 123, tMax = 456;
        EXPECT_EQ(c.hit, unitBox.intersect(Ray(c.origin, c.direction), tMin, tMax));
        EXPECT_DOUBLE_EQ(c.tMin, tMin);
        EXPECT_DOUBLE_EQ(c.tMax, tMax);
    }
}

TEST(BoundsTest, ZeroDirectionLeavesTheWholeLine) {
    double tMin = 0, tMax = 0;
    EXPECT_TRUE(unitBox.intersect(Ray({50, 50, 50}, {0, 0, 0}), tMin, tMax));
    EXPECT_EQ(-1e308, tMin);
    EXPECT_EQ(1e308, tMax);
}

TEST(BoundsTest, InvertedBoxIsUsedAsItComes) {
    // min > max on x: the slab parameters are swapped into order, so the box acts like its
    // mirror image on that axis rather than being rejected.
    const Bounds inverted({1, -1, -1}, {-1, 1, 1});
    double tMin, tMax;
    EXPECT_TRUE(inverted.intersect(Ray({-5, 0, 0}, {1, 0, 0}), tMin, tMax));
    EXPECT_DOUBLE_EQ(4, tMin);
    EXPECT_DOUBLE_EQ(6, tMax);
    EXPECT_FALSE(inverted.intersects(Bounds({3, 0, 0}, {4, 1, 1})));
}

TEST(BoundsTest, OverlapAllowsSurfaceEpsilonOfSlack) {
    const Bounds cube({0, 0, 0}, {1, 1, 1});
    struct Case {
        const char* name;
        Bounds other;
        bool overlap;
    };
    const Case cases[] = {
        {"same box", cube, true},
        {"inside", Bounds({0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}), true},
        {"enclosing", Bounds({-5, -5, -5}, {5, 5, 5}), true},
        {"touching on x", Bounds({1, 0, 0}, {2, 1, 1}), true},
        {"apart by half the slack", Bounds({1.000005, 0, 0}, {2, 1, 1}), true},
        {"apart by ten times the slack", Bounds({1.0001, 0, 0}, {2, 1, 1}), false},
        {"apart below on x", Bounds({-2, 0, 0}, {-0.0001, 1, 1}), false},
        {"apart below within the slack", Bounds({-2, 0, 0}, {-0.000005, 1, 1}), true},
        {"separated on y only", Bounds({0, 2, 0}, {1, 3, 1}), false},
        {"separated on z only", Bounds({0, 0, -3}, {1, 1, -1}), false},
        {"touching at a corner", Bounds({1, 1, 1}, {2, 2, 2}), true},
        {"flat box in the face plane", Bounds({0, 0, 1}, {1, 1, 1}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.overlap, cube.intersects(c.other));
        EXPECT_EQ(c.overlap, c.other.intersects(cube)) << "the test is symmetric";
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// A coordinate of a test box or ray: mostly random, sometimes one of the values that expose
/// a change in the order of operations or in the handling of zeros.
double component(std::mt19937_64& gen) {
    static const double special[] = {0.0, -0.0, 1.0, -1.0, 1e-300, 3e12, 1.0 / 3};
    std::uniform_real_distribution<double> u(-10, 10);
    return gen() % 5 == 0 ? special[gen() % 7] : u(gen);
}

/// The slab test as a loop over the axes with an early way out.
bool plainSlab(const Bounds& b, const Ray& ray, double& tMin, double& tMax) {
    tMin = -1e308;
    tMax = 1e308;
    for (int a = 0; a < 3; ++a) {
        const double d = ray.direction[a];
        if (d == 0.0) {
            continue;
        }
        double t1 = (b.min[a] - ray.origin[a]) / d;
        double t2 = (b.max[a] - ray.origin[a]) / d;
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        tMin = t1 > tMin ? t1 : tMin;
        tMax = t2 < tMax ? t2 : tMax;
        if (tMin > tMax || tMax < 0) {
            return false;
        }
    }
    return true;
}

TEST(BoundsTest, SlabTestIsThePlainLoopToTheBit) {
    // Boxes the rays start in, on and beside, and directions with zero components of either
    // sign, so that skipped axes, zero parameters and early misses all come up.
    const std::uint64_t seed = testSeed(812);
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 gen(seed);
    int hits = 0;
    for (int n = 0; n < 20000; ++n) {
        Vec3 lo(component(gen), component(gen), component(gen));
        Vec3 hi(component(gen), component(gen), component(gen));
        if (gen() % 2 == 0) {
            for (int a = 0; a < 3; ++a) {
                if (lo[a] > hi[a]) {
                    std::swap(lo[a], hi[a]);
                }
            }
        }
        const Bounds box(lo, hi);
        Vec3 origin(component(gen), component(gen), component(gen));
        if (gen() % 4 == 0) {
            origin.x = lo.x;  // on a plane
        }
        const Ray ray(origin, {component(gen), component(gen), component(gen)});
        double expectedMin, expectedMax, tMin, tMax;
        const bool expected = plainSlab(box, ray, expectedMin, expectedMax);
        ASSERT_EQ(expected, box.intersect(ray, tMin, tMax)) << n;
        ASSERT_TRUE(sameBits(expectedMin, tMin)) << n << ": " << expectedMin << " " << tMin;
        ASSERT_TRUE(sameBits(expectedMax, tMax)) << n << ": " << expectedMax << " " << tMax;
        // The loop that builds without SSE2 and the unit box share, to the bit as well.
        ASSERT_EQ(expected, slabStretch(lo, hi, ray, false, 0, tMin, tMax)) << n;
        ASSERT_TRUE(sameBits(expectedMin, tMin)) << n;
        ASSERT_TRUE(sameBits(expectedMax, tMax)) << n;
        hits += expected ? 1 : 0;
    }
    EXPECT_GT(hits, 2000);
    EXPECT_LT(hits, 18000);
}

TEST(BoundsTest, SurelyHoldsOnlyWhereTheSlabTestHoldsT) {
    // Boxes and rays at three scales, parameters at, next to and a few units in the last place
    // from both ends of the slab test's stretch, and well inside it; rays grazing a face, with
    // zero components, and with components that are not numbers or infinite. Wherever the
    // quick test says yes, the slab test must hold the parameter; and it must say yes for
    // most points well inside, or it would save nothing.
    struct Scale {
        const char* name;
        double factor;
    };
    const Scale scales[] = {{"unit", 1}, {"tiny", 1e-150}, {"huge", 1e150}};
    const std::uint64_t seed = testSeed(4711);
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-10, 10);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Scale& scale : scales) {
        SCOPED_TRACE(scale.name);
        int inside = 0, sure = 0;
        for (int n = 0; n < 20000; ++n) {
            Vec3 lo(u(gen), u(gen), u(gen)), hi(u(gen), u(gen), u(gen));
            for (int a = 0; a < 3; ++a) {
                if (lo[a] > hi[a] && gen() % 8 != 0) {
                    std::swap(lo[a], hi[a]);  // an eighth stay inverted
                }
            }
            if (gen() % 10 == 0) {
                hi[gen() % 3] = lo[0] == lo[0] ? lo[gen() % 3] : 0;  // maybe flat
            }
            const Bounds box(scale.factor * lo, scale.factor * hi);
            Vec3 origin(u(gen), u(gen), u(gen));
            Vec3 direction(u(gen), u(gen), u(gen));
            switch (gen() % 8) {
                case 0:
                    direction[gen() % 3] = gen() % 2 == 0 ? 0.0 : -0.0;
                    break;
                case 1: {
                    // On a face, grazing along it or nearly so.
                    const int a = static_cast<int>(gen() % 3);
                    origin[a] = gen() % 2 == 0 ? lo[a] : hi[a];
                    direction[a] = gen() % 2 == 0 ? 0.0 : 1e-12 * direction[a];
                    break;
                }
                case 2:
                    direction[gen() % 3] *= 1e-200;
                    break;
                case 3: {
                    const double odd[] = {inf, -inf, nan};
                    (gen() % 2 == 0 ? origin : direction)[gen() % 3] = odd[gen() % 3];
                    break;
                }
                default:
                    break;
            }
            const Ray ray(scale.factor * origin, direction);
            double tMin, tMax;
            const bool holds = box.intersect(ray, tMin, tMax);
            std::vector<double> ts = {u(gen) * u(gen), 1e-300, 1e300};
            if (holds) {
                for (double end : {tMin, tMax}) {
                    double up = end, down = end;
                    for (int step = 0; step < 40; ++step) {
                        ts.push_back(up);
                        ts.push_back(down);
                        up = std::nextafter(up, inf);
                        down = std::nextafter(down, -inf);
                    }
                    ts.push_back(end * (1 + 1e-14));
                    ts.push_back(end * (1 - 1e-14));
                }
            }
            const double middle = 0.5 * (std::fmax(tMin, 0) + tMax);
            if (holds && std::isfinite(middle)) {
                ts.push_back(middle);
            }
            for (double t : ts) {
                if (!box.surelyHolds(ray, t)) {
                    continue;
                }
                ASSERT_TRUE(holds) << n << " t " << t;
                ASSERT_LE(tMin, t) << n;
                ASSERT_LE(t, tMax) << n;
            }
            // Well inside: a point a billionth of the numbers involved from every face.
            if (holds && std::isfinite(middle) && middle > 0) {
                bool deep = true;
                for (int a = 0; a < 3; ++a) {
                    const double o = ray.origin[a];
                    const double q = o + middle * ray.direction[a];
                    const double room = 1e-9 * (std::fabs(box.min[a]) + std::fabs(box.max[a]) +
                                                std::fabs(o) + std::fabs(q));
                    deep = deep && q - box.min[a] > room && box.max[a] - q > room;
                }
                if (deep) {
                    ++inside;
                    sure += box.surelyHolds(ray, middle) ? 1 : 0;
                }
            }
        }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(inside, sure) << "the quick test tells every point well inside";
    }
}

}  // namespace
