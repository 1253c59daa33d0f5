// Square: local test edge cases and bounds.
#include "scene/shapes/square.h"

#include <gtest/gtest.h>

#include "scene/scene.h"
#include "scene/shapes/shape_test_support.h"

using namespace shape_test;

namespace {

// Checks a unit square lying in the plane z = 0 and centred on the origin, hit from either side.
// The fixture places it under the scene's root transform, so the table and bounds tests see equal
// local and world coordinates. The last test builds a rotated node of its own to exercise the
// world-space path.
struct SquareFixture : ::testing::Test {
    Scene scene;
    Square square{&scene, std::make_unique<Material>()};
    SquareFixture() { square.setTransform(scene.getTransformRoot()); }
};

}  // namespace

// The normal faces the side the ray comes from, and edges and corners belong to the square. A hit
// must lie farther than SurfaceEpsilon: t equal to it is rejected, twice that is accepted.
TEST_F(SquareFixture, EdgeCaseTable) {
    checkCases(square, {
                           {"from above", {0, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                           {"from below", {0, 0, -1}, {0, 0, 1}, true, 1, {0, 0, -1}},
                           {"slanted from above",
                            {-1, 0, 1},
                            unit(1, 0, -1),
                            true,
                            std::sqrt(2.0),
                            {0, 0, 1},
                            1e-12},
                           {"in the plane, inside the square", {0, 0, 0}, {1, 0, 0}, false},
                           {"in the plane, outside", {-2, 0, 0}, {1, 0, 0}, false},
                           {"on the +x edge", {0.5, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                           {"on the -y edge", {0.1, -0.5, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                           {"on a corner", {-0.5, 0.5, -2}, {0, 0, 1}, true, 2, {0, 0, -1}},
                           {"just beside the edge", {0.5000001, 0, 1}, {0, 0, -1}, false},
                           {"origin on the plane, leaving", {0, 0, 0}, unit(0, 1, 1), false},
                           {"origin on the plane, straight up", {0.2, 0.2, 0}, {0, 0, 1}, false},
                           {"pointing away", {0, 0, 1}, {0, 0, 1}, false},
                           {"origin at epsilon", {0, 0, SurfaceEpsilon}, {0, 0, -1}, false},
                           {"origin at twice epsilon",
                            {0, 0, 2 * SurfaceEpsilon},
                            {0, 0, -1},
                            true,
                            2 * SurfaceEpsilon,
                            {0, 0, 1}},
                       });
}

TEST_F(SquareFixture, Bounds) {
    EXPECT_TRUE(square.hasLocalBounds());
    // The box is slightly thick in z although the square is flat.
    expectBounds(square.localBounds(), {-0.5, -0.5, -0.00001}, {0.5, 0.5, 0.00001});
    expectBounds(square.worldBounds(), {-0.5, -0.5, -0.00001}, {0.5, 0.5, 0.00001});
}

TEST(SquareWorld, RotatedUpright) {
    // Turned a quarter about x: the square stands in the plane y = 0 and faces +-y.
    Scene scene;
    Transform* node = scene.getTransformRoot()->makeChild(rotationX(M_PI / 2));
    Square square(&scene, std::make_unique<Material>());
    square.setTransform(node);
    Intersection rec;
    // Distance 3 at direction length 2 gives t = 1.5, and the normal points back towards the
    // origin at -y.
    ASSERT_TRUE(square.intersect(Ray({0.1, -3, 0.2}, {0, 2, 0}), rec));
    EXPECT_NEAR(1.5, rec.t, 1e-12);
    expectVecNear({0, -1, 0}, rec.N, 1e-12, "N");
    // The quarter turn carries local y onto world z, so the half-width 0.5 reappears there. The
    // tolerance absorbs rounding, as M_PI / 2 is inexact.
    EXPECT_NEAR(-0.5, square.worldBounds().min.z, 1e-12);
    EXPECT_NEAR(0.5, square.worldBounds().max.z, 1e-12);
}
