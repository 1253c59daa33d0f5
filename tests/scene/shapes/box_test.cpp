// Box: local test edge cases, the normal choice, bounds, world-space mapping and
// convex properties.
#include "scene/shapes/box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene/scene.h"
#include "scene/shapes/shape_test_support.h"

using namespace shape_test;

namespace {

struct BoxFixture : ::testing::Test {
    Scene scene;
    Box box{&scene, std::make_unique<Material>()};
    BoxFixture() { box.setTransform(scene.getTransformRoot()); }
};

}  // namespace

TEST_F(BoxFixture, EdgeCaseTable) {
    checkCases(
        box,
        {
            {"front hit on +z", {0, 0, 5}, {0, 0, -1}, true, 4.5, {0, 0, 1}},
            {"front hit on -x", {-3, 0.1, 0.2}, {1, 0, 0}, true, 2.5, {-1, 0, 0}},
            {"front hit on +y", {0.1, 4, -0.2}, {0, -1, 0}, true, 3.5, {0, 1, 0}},
            {"front hit on -y", {0.1, -4, -0.2}, {0, 1, 0}, true, 3.5, {0, -1, 0}},
            {"front hit on +x", {3, 0.1, 0.2}, {-1, 0, 0}, true, 2.5, {1, 0, 0}},
            {"front hit on -z", {0.3, 0.1, -2}, {0, 0, 1}, true, 1.5, {0, 0, -1}},
            {"from the centre along +x", {0, 0, 0}, {1, 0, 0}, true, 0.5, {1, 0, 0}},
            {"from the centre along -y", {0, 0, 0}, {0, -1, 0}, true, 0.5, {0, -1, 0}},
            {"on a face, outward", {0.5, 0, 0}, {1, 0, 0}, false},
            {"on a face, inward", {0.5, 0, 0}, {-1, 0, 0}, true, 1, {-1, 0, 0}},
            // Hit point (0.5, 0.5, 0) lies in the +x and the +y windows: +x comes first.
            {"through an edge",
             {2, 2, 0},
             unit(-1, -1, 0),
             true,
             1.5 * std::sqrt(2.0),
             {1, 0, 0},
             1e-12},
            // Hit point (-0.5, -0.5, -0.5): -x comes first.
            {"through a corner",
             {-2, -2, -2},
             unit(1, 1, 1),
             true,
             1.5 * std::sqrt(3.0),
             {-1, 0, 0},
             1e-12},
            // t2 = 0.25 / 25000 rounds to SurfaceEpsilon exactly: still accepted, t = epsilon.
            {"tFar exactly epsilon", {0.25, 0, 0}, {25000, 0, 0}, true, SurfaceEpsilon, {1, 0, 0}},
            {"tFar below epsilon", {0.25, 0, 0}, {30000, 0, 0}, false},
            {"parallel to the x faces, outside them", {5, 0, -5}, {0, 0, 1}, false},
            {"parallel to the x faces, on one", {0.5, 0, -5}, {0, 0, 1}, true, 4.5, {1, 0, 0}},
            {"box behind the origin", {0, 0, 5}, {0, 0, 1}, false},
            {"passing beside", {0.6, 0, 5}, unit(0, 0.01, -1), false},
            {"grazing past the slabs", {2, 0, 0.2}, unit(-1, 1.5, 0), false},
        });
}

TEST_F(BoxFixture, NormalFallsBackToTheNearestFacePlane) {
    // A hit far from the box whose rounded point lies in no face window (found by search):
    // Q = (0.4921875, -0.19921875, 0.1484375); the +x plane is the nearest.
    const Vec3 P(67845758951864.586, 28556179544655.859, -29627852100563.262);
    const Vec3 d(-0.85502651792235662, -0.35987939612490766, 0.37338515489282897);
    Intersection rec;
    ASSERT_TRUE(box.localIntersect(Ray(P, d), rec));
    const Vec3 Q = P + rec.t * d;
    for (int a = 0; a < 3; ++a) {
        ASSERT_GT(std::fabs(std::fabs(Q[a]) - 0.5), SurfaceEpsilon) << "axis " << a;
    }
    expectVecNear({1, 0, 0}, rec.N, 0, "N");

    // The rule itself.
    expectVecNear({1, 0, 0}, Box::faceNormal({0.49, 0.1, 0.2}), 0, "near +x");
    expectVecNear({0, -1, 0}, Box::faceNormal({0.1, -0.47, 0.2}), 0, "near -y");
    expectVecNear({0, 0, -1}, Box::faceNormal({0.1, 0.2, -0.48}), 0, "near -z");
    expectVecNear({0, 0, 1}, Box::faceNormal({0.1, 0.2, 0.53}), 0, "just outside +z");
    expectVecNear({1, 0, 0}, Box::faceNormal({0.45, 0.45, 0.2}), 0, "tie: the earlier face");
}

TEST_F(BoxFixture, WindowsAreInclusiveAndOrdered) {
    expectVecNear({1, 0, 0}, Box::faceNormal({0.5 + SurfaceEpsilon, 0, 0}), 0, "upper bound");
    expectVecNear({-1, 0, 0}, Box::faceNormal({-0.5 - SurfaceEpsilon, 0, 0}), 0, "lower");
    expectVecNear({1, 0, 0}, Box::faceNormal({0.5, -0.5, 0.5}), 0, "corner: +x first");
    expectVecNear({0, -1, 0}, Box::faceNormal({0.2, -0.5, 0.5}), 0, "edge: -y before +z");
}

TEST_F(BoxFixture, Bounds) {
    EXPECT_TRUE(box.hasLocalBounds());
    expectBounds(box.localBounds(), {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
    expectBounds(box.worldBounds(), {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5});
}

TEST_F(BoxFixture, ConvexProperties) {
    ConvexSolid solid{[](const Vec3& p) {
                          return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) - 0.5;
                      },
                      {-0.5, -0.5, -0.5},
                      {0.5, 0.5, 0.5}};
    const PropertyStats stats = checkConvexShape(box, solid, propertySeed(), 3000);
    EXPECT_GT(stats.outsideHits, 500);
    EXPECT_GT(stats.outsideMisses, 100);
}

// World-space mapping through Geometry::intersect: a box scaled (2, 3, 4), turned 30 degrees
// about z and moved to (0, 0, -10).
TEST(BoxWorld, ScaledAndRotated) {
    Scene scene;
    const double angle = M_PI / 6;
    Transform* node = scene.getTransformRoot()
                          ->makeChild(translation(0, 0, -10))
                          ->makeChild(rotationZ(angle))
                          ->makeChild(scaling(2, 3, 4));
    Box box(&scene, std::make_unique<Material>());
    box.setTransform(node);

    // The top face lies at z = -10 + 2; the rotation about z does not move it.
    Intersection rec;
    ASSERT_TRUE(box.intersect(Ray({0, 0, 0}, {0, 0, -1}), rec));
    EXPECT_NEAR(8, rec.t, 1e-12);
    expectVecNear({0, 0, 1}, rec.N, 1e-12, "top N");
    ASSERT_TRUE(box.intersect(Ray({0, 0, 0}, {0, 0, -2}), rec));
    EXPECT_NEAR(4, rec.t, 1e-12);

    // Along -x from (10, 0, -10): the +x face (normal (cos 30, sin 30, 0), 1 from the centre)
    // is met where (10 - t) cos 30 = 1; the y slab is entered earlier, at 10 - t = 3.
    const double expected = 10 - 1 / std::cos(angle);
    for (double scale : {1.0, 3.0, 0.25}) {
        SCOPED_TRACE(scale);
        const Ray ray({10, 0, -10}, {-scale, 0, 0});
        ASSERT_TRUE(box.intersect(ray, rec));
        EXPECT_NEAR(expected / scale, rec.t, 1e-12);
        expectVecNear({std::cos(angle), std::sin(angle), 0}, rec.N, 1e-12, "side N");
        const Vec3 Q = ray.at(rec.t);
        EXPECT_NEAR(1.0, dot(Q - Vec3(0, 0, -10), rec.N), 1e-12);
    }

    // The world box around the turned box.
    const double hx = 1 * std::cos(angle) + 1.5 * std::sin(angle);
    const double hy = 1 * std::sin(angle) + 1.5 * std::cos(angle);
    expectVecNear({-hx, -hy, -12}, box.worldBounds().min, 1e-12, "bounds.min");
    expectVecNear({hx, hy, -8}, box.worldBounds().max, 1e-12, "bounds.max");
}

TEST(BoxWorld, RotatedUnitBoxBounds) {
    Scene scene;
    Transform* node = scene.getTransformRoot()->makeChild(rotationZ(M_PI / 4));
    Box box(&scene, std::make_unique<Material>());
    box.setTransform(node);
    const double h = std::sqrt(2.0) / 2;
    expectVecNear({-h, -h, -0.5}, box.worldBounds().min, 1e-12, "bounds.min");
    expectVecNear({h, h, 0.5}, box.worldBounds().max, 1e-12, "bounds.max");
}
