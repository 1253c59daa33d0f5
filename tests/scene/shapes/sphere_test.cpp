// Sphere: local test edge cases, bounds, world-space mapping, convex properties.
#include "scene/shapes/sphere.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/scene.h"
#include "scene/shapes/shape_test_support.h"

using namespace shape_test;

namespace {

// Checks a unit sphere centred on the origin, first in its own coordinates and then through scaled
// and moved transform nodes. The fixture hangs the sphere directly under the scene's root
// transform, so local and world results agree there. The world tests build their own node chains
// and call intersect instead of localIntersect. The scene is declared before the sphere because
// the sphere is constructed with its address, and so it also outlives the sphere.
struct SphereFixture : ::testing::Test {
    Scene scene;
    Sphere sphere{&scene, std::make_unique<Material>()};
    SphereFixture() { sphere.setTransform(scene.getTransformRoot()); }
};

}  // namespace

// Normals point outward even for rays starting inside. A start on the surface does not count as a
// hit: from z = -1 going inward, t = 0 is passed over and the far side at t = 2 is reported.
TEST_F(SphereFixture, EdgeCaseTable) {
    const Vec3 diagonal = unit(1, 2, 3);
    checkCases(sphere,
               {
                   {"front hit", {0, 0, -5}, {0, 0, 1}, true, 4, {0, 0, -1}},
                   {"from the centre along +z", {0, 0, 0}, {0, 0, 1}, true, 1, {0, 0, 1}},
                   {"from the centre along -x", {0, 0, 0}, {-1, 0, 0}, true, 1, {-1, 0, 0}},
                   {"from the centre, diagonal", {0, 0, 0}, diagonal, true, 1, diagonal, 1e-12},
                   {"on the surface, inward", {0, 0, -1}, {0, 0, 1}, true, 2, {0, 0, 1}},
                   {"on the surface, outward", {0, 0, 1}, {0, 0, 1}, false},
                   {"touching ray", {1, 0, -5}, {0, 0, 1}, true, 5, {1, 0, 0}},
                   {"passing beside", {1.0001, 0, -5}, {0, 0, 1}, false},
                   {"sphere behind the origin", {0, 0, 5}, {0, 0, 1}, false},
                   {"pointing away", {0, 0, -5}, {0, 0, -1}, false},
               });
}

TEST_F(SphereFixture, NeverTouchesTheRecordMaterial) {
    Intersection rec;
    Material own;
    // An arbitrary marker value, which must survive the hit unchanged.
    own.index = 2.5;
    rec.setMaterial(own);
    ASSERT_TRUE(sphere.localIntersect(Ray({0, 0, -5}, {0, 0, 1}), rec));
    ASSERT_TRUE(rec.material.has_value());
    EXPECT_EQ(2.5, rec.material->index);
}

TEST_F(SphereFixture, Bounds) {
    EXPECT_TRUE(sphere.hasLocalBounds());
    expectBounds(sphere.localBounds(), {-1, -1, -1}, {1, 1, 1});
    expectBounds(sphere.worldBounds(), {-1, -1, -1}, {1, 1, 1});
}

TEST_F(SphereFixture, ConvexProperties) {
    ConvexSolid solid{[](const Vec3& p) { return length(p) - 1; }, {-1, -1, -1}, {1, 1, 1}};
    const PropertyStats stats = checkConvexShape(sphere, solid, propertySeed(), 3000);
    // Minimum counts keep the property run from passing with hardly any hits or misses.
    EXPECT_GT(stats.outsideHits, 500);
    EXPECT_GT(stats.outsideMisses, 100);
}

// World-space mapping through Geometry::intersect.
TEST(SphereWorld, UniformScaleAndTranslation) {
    Scene scene;
    Transform* node =
        scene.getTransformRoot()->makeChild(translation(0, 0, -10))->makeChild(scaling(2, 2, 2));
    Sphere sphere(&scene, std::make_unique<Material>());
    sphere.setTransform(node);
    expectBounds(sphere.worldBounds(), {-2, -2, -12}, {2, 2, -8});

    Intersection rec;
    ASSERT_TRUE(sphere.intersect(Ray({0, 0, 0}, {0, 0, -1}), rec));
    EXPECT_DOUBLE_EQ(8, rec.t);
    expectVecNear({0, 0, 1}, rec.N, 0, "N");

    // The direction has length 2 and t counts direction lengths, so the distance of 8 gives t = 4.
    const Ray longer({0, 0, 0}, {0, 0, -2});
    ASSERT_TRUE(sphere.intersect(longer, rec));
    EXPECT_DOUBLE_EQ(4, rec.t);
    expectVecNear({0, 0, -8}, longer.at(rec.t), 0, "hit point");
}

TEST(SphereWorld, NonUniformScaleRenormalisesTheNormal) {
    Scene scene;
    Transform* node = scene.getTransformRoot()->makeChild(scaling(2, 1, 1));
    Sphere sphere(&scene, std::make_unique<Material>());
    sphere.setTransform(node);
    // Local hit point (0.6, 0.8, 0) is the world point (1.2, 0.8, 0).
    Intersection rec;
    ASSERT_TRUE(sphere.intersect(Ray({1.2, 5, 0}, {0, -1, 0}), rec));
    // The ray drops from y = 5 to 0.8, hence 4.2. The normal's x is divided by the scale, 0.6 / 2
    // = 0.3, before normalising.
    EXPECT_NEAR(4.2, rec.t, 1e-12);
    expectVecNear(normalize(Vec3(0.3, 0.8, 0)), rec.N, 1e-12, "N");
}
