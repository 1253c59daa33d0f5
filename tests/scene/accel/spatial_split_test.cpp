// A face split at a plane is referenced on both sides with its box clipped to each: together
// the clipped boxes must hold every point of the reference's box within the face's reach.
#include "scene/accel/spatial_split.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scene/accel/box_tests.h"
#include "scene/accel/wide_node.h"
#include "support/seed.h"

namespace {

using accel::FloatBox;
using accel::WorldFace;

constexpr double Infinity = std::numeric_limits<double>::infinity();

/// The face with the padded box and reach the build gives its entry.
struct Reference {
    WorldFace face;
    FloatBox box;
};

Reference referenceOf(const Vec3& a, const Vec3& b, const Vec3& c) {
    Reference r;
    r.face.corner[0] = a;
    r.face.corner[1] = b;
    r.face.corner[2] = c;
    Bounds exact(a, a);
    for (const Vec3& v : {b, c}) {
        for (int k = 0; k < 3; ++k) {
            exact.min[k] = std::min(exact.min[k], v[k]);
            exact.max[k] = std::max(exact.max[k], v[k]);
        }
    }
    const Bounds p = accel::padded(exact);
    double reach = 0;
    for (int k = 0; k < 3; ++k) {
        r.box.lo[k] = accel::floatBelow(p.min[k]);
        r.box.hi[k] = accel::floatAbove(p.max[k]);
        reach = std::max(reach, 2 * std::max(exact.min[k] - p.min[k], p.max[k] - exact.max[k]));
    }
    r.face.reach = accel::floatAbove(reach);
    return r;
}

bool holds(const FloatBox& box, const Vec3& p) {
    for (int k = 0; k < 3; ++k) {
        if (!(box.lo[k] <= p[k] && p[k] <= box.hi[k])) {
            return false;
        }
    }
    return true;
}

/// Points of the face: corners, edge midpoints, where the edges cross the plane, and random
/// ones inside.
std::vector<Vec3> facePoints(const WorldFace& f, int axis, double plane, std::mt19937& rng) {
    std::vector<Vec3> points;
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = f.corner[i];
        const Vec3& b = f.corner[(i + 1) % 3];
        points.push_back(a);
        points.push_back(0.5 * (a + b));
        if ((a[axis] - plane) * (b[axis] - plane) < 0) {
            Vec3 m = a + (b - a) * ((plane - a[axis]) / (b[axis] - a[axis]));
            m[axis] = plane;
            points.push_back(m);
        }
    }
    std::uniform_real_distribution<double> unit(0, 1);
    for (int n = 0; n < 24; ++n) {
        double u = unit(rng), v = unit(rng);
        if (u + v > 1) {
            u = 1 - u;
            v = 1 - v;
        }
        points.push_back(f.corner[0] + u * (f.corner[1] - f.corner[0]) +
                         v * (f.corner[2] - f.corner[0]));
    }
    return points;
}

/// Every point of box within the face's reach (checked at nearly half of it on each axis,
/// where the reference's box still holds points) is in below or above, the boxes of the two
/// sides of the plane.
void expectSidesHold(const WorldFace& f, const FloatBox& box, int axis, double plane,
                     std::mt19937& rng) {
    FloatBox below, above;
    const bool hasBelow = accel::clipToSlab(f, box, axis, -Infinity, plane, below);
    const bool hasAbove = accel::clipToSlab(f, box, axis, plane, Infinity, above);
    const double step = 0.45 * f.reach;
    int checked = 0;
    for (const Vec3& q : facePoints(f, axis, plane, rng)) {
        for (int offset = 0; offset < 27; ++offset) {
            const Vec3 p = q + Vec3((offset % 3 - 1) * step, (offset / 3 % 3 - 1) * step,
                                    (offset / 9 - 1) * step);
            if (!holds(box, p)) {
                continue;
            }
            ++checked;
            const bool held = (hasBelow && holds(below, p)) || (hasAbove && holds(above, p));
            ASSERT_TRUE(held) << "point (" << p.x << ", " << p.y << ", " << p.z << ") offset "
                              << offset << ", plane " << plane << " on axis " << axis;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(SpatialSplitTest, ClippedBoxesHoldEveryPointWithinReach) {
    struct Case {
        const char* name;
        Vec3 a, b, c;
    };
    const Case cases[] = {
        {"long thin diagonal", {-9, -7, -8}, {9, 8, 7}, {0.01, 0.02, 0}},
        {"in the plane x = 0", {0, -3, -2}, {0, 4, 1}, {0, 1, 5}},
        {"touching x = 0 at a corner", {0, 0, 0}, {3, 1, 0}, {2, -2, 1}},
        {"touching x = 0 along an edge", {0, -1, 0}, {0, 2, 1}, {-3, 0, 0}},
        {"tiny across x = 0", {-1e-6, 0, 0}, {1e-6, 1e-6, 0}, {0, 0, 1e-6}},
        {"far from the origin",
         {1e6 - 5, 2e6, -3e6},
         {1e6 + 5, 2e6 + 3, -3e6 + 4},
         {1e6, 2e6, -3e6}},
        {"axis-aligned sliver", {-8, 0, 0}, {8, 0, 0}, {8, 1e-3, 0}},
        {"upright", {0, -6, 0}, {0.5, 6, 0.5}, {-0.5, 6, -0.5}},
    };
    const unsigned seed = static_cast<unsigned>(testing_support::testSeed(7));
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937 rng(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reference r = referenceOf(c.a, c.b, c.c);
        for (int axis = 0; axis < 3; ++axis) {
            const double lo = std::min({c.a[axis], c.b[axis], c.c[axis]});
            const double hi = std::max({c.a[axis], c.b[axis], c.c[axis]});
            std::uniform_real_distribution<double> within(lo, hi);
            // Through the middle, through each corner, anywhere across the face, and at the
            // ends of the box.
            std::vector<double> planes = {0.5 * lo + 0.5 * hi, c.a[axis],      c.b[axis],
                                          c.c[axis],           within(rng),    within(rng),
                                          r.box.lo[axis],      r.box.hi[axis], 0};
            for (double plane : planes) {
                expectSidesHold(r.face, r.box, axis, plane, rng);
                // A part already clipped, split again across another axis.
                FloatBox part;
                if (accel::clipToSlab(r.face, r.box, axis, -Infinity, plane, part)) {
                    const int next = (axis + 1) % 3;
                    expectSidesHold(r.face, part, next, 0.5 * part.lo[next] + 0.5 * part.hi[next],
                                    rng);
                }
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(SpatialSplitTest, ClippedBoxesShrinkToTheirSide) {
    // A long face across x = 0 clipped to either side keeps only that side's part, grown by
    // the reach: the split pays because the boxes shrink.
    const Reference r = referenceOf({-8, -8, 0}, {8, 8, 0}, {8, 8, 0.5});
    FloatBox below, above;
    ASSERT_TRUE(accel::clipToSlab(r.face, r.box, 0, -Infinity, 0, below));
    ASSERT_TRUE(accel::clipToSlab(r.face, r.box, 0, 0, Infinity, above));
    EXPECT_LE(below.hi[0], r.face.reach * 1.01);
    EXPECT_LE(below.hi[1], r.face.reach * 1.01);
    EXPECT_GE(above.lo[0], -r.face.reach * 1.01);
    EXPECT_GE(above.lo[1], -r.face.reach * 1.01);
    EXPECT_EQ(r.box.lo[0], below.lo[0]);
    EXPECT_EQ(r.box.hi[1], above.hi[1]);
    // Nothing of the face lies beyond its box.
    FloatBox beyond;
    EXPECT_FALSE(accel::clipToSlab(r.face, r.box, 0, 9, Infinity, beyond));
}

}  // namespace
