// Cylinder: local test edge cases, partial tests, open cylinder, bounds, world
// mapping and convex properties.
#include "scene/shapes/cylinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scene/scene.h"
#include "scene/shapes/shape_test_support.h"

using namespace shape_test;

namespace {

struct CylinderFixture : ::testing::Test {
    Scene scene;
    Cylinder cylinder{&scene, std::make_unique<Material>()};
    CylinderFixture() { cylinder.setTransform(scene.getTransformRoot()); }
};

}  // namespace

TEST_F(CylinderFixture, CappedByDefault) { EXPECT_TRUE(cylinder.capped); }

TEST_F(CylinderFixture, EdgeCaseTable) {
    const double r2 = std::sqrt(2.0);
    checkCases(
        cylinder,
        {
            {"along the axis from below", {0, 0, -1}, {0, 0, 1}, true, 1, {0, 0, -1}},
            {"horizontal from outside", {-2, 0, 0.5}, {1, 0, 0}, true, 1, {-1, 0, 0}},
            {"from inside", {0, 0, 0.5}, {1, 0, 0}, true, 1, {1, 0, 0}},
            {"side beats the far disc", {-2, 0, 1.5}, unit(1, 0, -1), true, r2, {-1, 0, 0}, 1e-12},
            {"top disc from above", {0, 0, 2}, {0, 0, -1}, true, 1, {0, 0, 1}},
            {"horizontal at the rim height", {-2, 0, 1}, {1, 0, 0}, true, 1, {-1, 0, 0}},
            {"horizontal at the bottom rim height", {-2, 0, 0}, {1, 0, 0}, true, 1, {-1, 0, 0}},
            {"from the bottom disc upward", {0.3, 0.2, 0}, {0, 0, 1}, true, 1, {0, 0, -1}},
            {"from the bottom disc, slanted to the side",
             {0, 0, 0},
             unit(1, 0, 0.5),
             true,
             std::sqrt(1.25),
             {1, 0, 0},
             1e-12},
            {"touching the side", {1, -3, 0.5}, {0, 1, 0}, true, 3, {1, 0, 0}},
            {"passing beside", {1.0001, -3, 0.5}, {0, 1, 0}, false},
            {"above the cylinder", {-2, 0, 1.5}, {1, 0, 0}, false},
            {"cylinder behind", {-2, 0, 0.5}, {-1, 0, 0}, false},
            {"on the side, outward", {1, 0, 0.5}, {1, 0, 0}, false},
            {"on the side, inward", {1, 0, 0.5}, {-1, 0, 0}, true, 2, {-1, 0, 0}},
            // The cap test accepts t equal to epsilon: tNear = 0.00001 / 1.
            {"disc at exactly epsilon",
             {0, 0, -SurfaceEpsilon},
             {0, 0, 1},
             true,
             SurfaceEpsilon,
             {0, 0, -1}},
            {"inside, up the axis", {0, 0, 0.25}, {0, 0, 1}, true, 0.75, {0, 0, -1}},
        });
}

TEST_F(CylinderFixture, PartialTests) {
    const Ray ray({-2, 0, 1.5}, unit(1, 0, -1));
    Intersection caps, body;
    ASSERT_TRUE(cylinder.intersectCaps(ray, caps));
    EXPECT_NEAR(1.5 * std::sqrt(2.0), caps.t, 1e-12);
    expectVecNear({0, 0, 1}, caps.N, 0, "cap N");
    EXPECT_EQ(nullptr, caps.object);  // the partial tests set only t and N
    ASSERT_TRUE(cylinder.intersectBody(ray, body));
    EXPECT_NEAR(std::sqrt(2.0), body.t, 1e-12);
    EXPECT_EQ(nullptr, body.object);

    Intersection axis;
    EXPECT_FALSE(cylinder.intersectBody(Ray({0, 0, -1}, {0, 0, 1}), axis));    // A = 0
    EXPECT_FALSE(cylinder.intersectCaps(Ray({-2, 0, 0.5}, {1, 0, 0}), axis));  // d.z = 0
}

TEST_F(CylinderFixture, CapWinsAtEqualT) {
    // Through the bottom rim (-1, 0, 0): disc and side both at t = 1 exactly. The direction
    // is deliberately not unit length, so that every quantity is exact.
    const Ray ray({-2, 0, -1}, {1, 0, 1});
    Intersection caps, body, rec;
    ASSERT_TRUE(cylinder.intersectCaps(ray, caps));
    ASSERT_TRUE(cylinder.intersectBody(ray, body));
    ASSERT_EQ(1.0, caps.t);
    ASSERT_EQ(1.0, body.t);
    ASSERT_TRUE(cylinder.localIntersect(ray, rec));
    expectVecNear({0, 0, -1}, rec.N, 0, "cap normal");
}

TEST_F(CylinderFixture, SideWinnerCarriesNoMaterial) {
    // Record assignment: the side's fresh record has no material, so neither has the result.
    Intersection rec;
    rec.setMaterial(Material());
    ASSERT_TRUE(cylinder.localIntersect(Ray({-2, 0, 1.5}, unit(1, 0, -1)), rec));
    EXPECT_EQ(&cylinder, rec.object);
    EXPECT_FALSE(rec.material.has_value());
}

TEST_F(CylinderFixture, OpenCylinder) {
    cylinder.capped = false;
    checkCases(cylinder,
               {
                   {"along the axis", {0, 0, -1}, {0, 0, 1}, false},
                   {"down the axis", {0, 0, 2}, {0, 0, -1}, false},
                   {"horizontal", {-2, 0, 0.5}, {1, 0, 0}, true, 1, {-1, 0, 0}},
                   // Through the open bottom: the inside of the side, with the outward normal.
                   {"through the open end",
                    {0, 0, -1},
                    unit(1, 0, 1.5),
                    true,
                    std::sqrt(3.25),
                    {1, 0, 0},
                    1e-12},
               });
    Intersection rec;
    EXPECT_FALSE(cylinder.intersectCaps(Ray({0, 0, -1}, {0, 0, 1}), rec));
}

TEST_F(CylinderFixture, Bounds) {
    EXPECT_TRUE(cylinder.hasLocalBounds());
    expectBounds(cylinder.localBounds(), {-1, -1, 0}, {1, 1, 1});
    expectBounds(cylinder.worldBounds(), {-1, -1, 0}, {1, 1, 1});
}

TEST_F(CylinderFixture, ConvexProperties) {
    ConvexSolid solid{[](const Vec3& p) {
                          return std::max({std::sqrt(p.x * p.x + p.y * p.y) - 1, -p.z, p.z - 1});
                      },
                      {-1, -1, 0},
                      {1, 1, 1}};
    const PropertyStats stats = checkConvexShape(cylinder, solid, propertySeed(), 3000);
    EXPECT_GT(stats.outsideHits, 500);
    EXPECT_GT(stats.outsideMisses, 100);
}

TEST(CylinderWorld, StretchedAlongX) {
    // A cylinder turned to lie along world y and stretched to radius 2 in x.
    Scene scene;
    Transform* node =
        scene.getTransformRoot()->makeChild(scaling(2, 1, 1))->makeChild(rotationX(-M_PI / 2));
    Cylinder cylinder(&scene, std::make_unique<Material>());
    cylinder.setTransform(node);
    // Local z maps to world y: the discs are at y = 0 and y = 1.
    Intersection rec;
    ASSERT_TRUE(cylinder.intersect(Ray({0.5, 5, 0}, {0, -1, 0}), rec));
    EXPECT_NEAR(4, rec.t, 1e-12);
    expectVecNear({0, 1, 0}, rec.N, 1e-12, "top disc N");
    ASSERT_TRUE(cylinder.intersect(Ray({-5, 0.5, 0}, {2, 0, 0}), rec));
    EXPECT_NEAR(1.5, rec.t, 1e-12);  // world x = -2
    expectVecNear({-1, 0, 0}, rec.N, 1e-12, "side N");
    expectVecNear({-2, 0, -1}, cylinder.worldBounds().min, 1e-12, "bounds.min");
    expectVecNear({2, 1, 1}, cylinder.worldBounds().max, 1e-12, "bounds.max");
}
