// Cone: fields, local test edge cases, the steep-ray side fix, heights of 0 and
// below, bounds, world mapping and convex properties.
#include "scene/shapes/cone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "scene/scene.h"
#include "scene/shapes/shape_test_support.h"

using namespace shape_test;

namespace {

struct ConeTest : ::testing::Test {
    Scene scene;

    std::unique_ptr<Cone> make(double height, double bottom, double top, bool capped) {
        auto cone = std::make_unique<Cone>(&scene, std::make_unique<Material>(), height, bottom,
                                           top, capped);
        cone->setTransform(scene.getTransformRoot());
        return cone;
    }
    /// The loader's default cone: height 1, bottom radius 1, top radius 0.
    std::unique_ptr<Cone> makeDefault(bool capped = true) { return make(1, 1, 0, capped); }
};

/// The steep ray of the fix: from outside, above the side, going down at a slant of 0.1.
const Vec3 SteepOrigin(0.9, 0, 0.5);
const Vec3 SteepDirection = normalize(Vec3(-0.1, 0, -1));
/// It meets x = 1 - z where 0.9 - 0.1 u = 0.5 + ... : t = 0.4 * |(-0.1, 0, -1)| / 1.1.
const double SteepSideT = 0.4 * std::sqrt(1.01) / 1.1;

inline double solidCone(const Vec3& p, double h, double rb, double rt) {
    const double r = rb + (rt - rb) * p.z / h;
    return std::max({std::sqrt(p.x * p.x + p.y * p.y) - r, -p.z, p.z - h});
}

}  // namespace

TEST_F(ConeTest, Fields) {
    auto cone = make(2, 1, 0.5, false);
    EXPECT_FALSE(cone->capped);
    EXPECT_EQ(2, cone->height);
    EXPECT_EQ(1, cone->bottomRadius);
    EXPECT_EQ(0.5, cone->topRadius);
    EXPECT_EQ(1, cone->r2Constant);
    EXPECT_DOUBLE_EQ(2 * 1 * (0.5 - 1) / 2, cone->r2Linear);
    EXPECT_DOUBLE_EQ(0.0625, cone->r2Quadratic);

    auto def = makeDefault();
    EXPECT_TRUE(def->capped);
    EXPECT_EQ(1, def->r2Constant);
    EXPECT_EQ(-2, def->r2Linear);
    EXPECT_EQ(1, def->r2Quadratic);
}

TEST_F(ConeTest, DefaultConeEdgeCaseTable) {
    auto cone = makeDefault();
    checkCases(
        *cone,
        {
            {"horizontal side hit", {-2, 0, 0.5}, {1, 0, 0}, true, 1.5, unit(-0.5, 0, 0.5), 1e-12},
            // The side quadratic has disc = 0 and misses; the bottom disc is hit.
            {"up the axis", {0, 0, -1}, {0, 0, 1}, true, 1, {0, 0, -1}},
            // The top disc has radius 0: its only point is the apex.
            {"down onto the apex", {0, 0, 2}, {0, 0, -1}, true, 1, {0, 0, 1}},
            // A < 0: r1 = 1.2 is on the side (z = 0.8), r2 = 0.8 on the mirrored surface.
            {"steep, down beside the apex",
             {0.2, 0, 2},
             {0, 0, -1},
             true,
             1.2,
             unit(0.2, 0, 0.2),
             1e-12},
            {"steep from outside, other root behind", SteepOrigin, SteepDirection, true, SteepSideT,
             unit(1, 0, 1), 1e-12},
            {"on the side, inward", {-0.5, 0, 0.5}, {1, 0, 0}, true, 1, unit(0.5, 0, 0.5), 1e-12},
            {"on the side, outward", {-0.5, 0, 0.5}, {-1, 0, 0}, false},
            {"above the apex, horizontal", {-2, 0, 1.5}, {1, 0, 0}, false},
            {"beside the cone", {-2, 1.5, 0.5}, {1, 0, 0}, false},
            {"cone behind", {-2, 0, 0.5}, {-1, 0, 0}, false},
            {"inside, up the axis", {0, 0, 0.5}, {0, 0, 1}, true, 0.5, {0, 0, -1}},
            {"inside, horizontal", {0, 0, 0.5}, {1, 0, 0}, true, 0.5, unit(0.5, 0, 0.5), 1e-12},
            {"bottom disc from below, slanted",
             {0.3, 0, -1},
             unit(0, 0.4, 1),
             true,
             std::sqrt(1.16),
             {0, 0, -1},
             1e-12},
        });
}

TEST_F(ConeTest, SteepRayFromOutsideHitsTheSide) {
    // Both roots of the side quadratic: r1 ahead (the side), r2 behind (upper nappe).
    auto capped = makeDefault(true);
    Intersection side;
    ASSERT_TRUE(capped->intersectBody(Ray(SteepOrigin, SteepDirection), side));
    EXPECT_NEAR(SteepSideT, side.t, 1e-12);
    EXPECT_EQ(nullptr, side.object);

    // The capped cone's bottom disc lies behind the side: it must not be seen through it.
    Intersection caps;
    ASSERT_TRUE(capped->intersectCaps(Ray(SteepOrigin, SteepDirection), caps));
    EXPECT_NEAR(0.5 * std::sqrt(1.01), caps.t, 1e-12);
    Intersection rec;
    ASSERT_TRUE(capped->localIntersect(Ray(SteepOrigin, SteepDirection), rec));
    EXPECT_EQ(capped.get(), rec.object);
    EXPECT_NEAR(SteepSideT, rec.t, 1e-12);
    expectVecNear(unit(1, 0, 1), rec.N, 1e-12, "N");

    // The open cone shows no hole there.
    auto open = makeDefault(false);
    Intersection openRec;
    ASSERT_TRUE(open->localIntersect(Ray(SteepOrigin, SteepDirection), openRec));
    EXPECT_NEAR(SteepSideT, openRec.t, 1e-12);
    expectVecNear(unit(1, 0, 1), openRec.N, 1e-12, "N");
}

TEST_F(ConeTest, SteepRaysAcrossTheSide) {
    // Every steep downward ray from above the side (outside both nappes) meets the side
    // ahead, with its other root behind the origin.
    auto cone = makeDefault(false);
    for (double x0 = 0.55; x0 < 1.4; x0 += 0.05) {
        for (double slant : {0.0, -0.05, -0.3, 0.2}) {
            SCOPED_TRACE("x0 " + std::to_string(x0) + " slant " + std::to_string(slant));
            // Near y = 0 the side is x = 1 - z; after a descent s the ray is at
            // x = x0 + slant * s, z = 0.5 - s, so it meets the side at s = (x0 - 0.5) / (1 -
            // slant). Keep the rays that meet it clearly above the open bottom.
            if ((x0 - 0.5) / (1 - slant) > 0.45) {
                continue;
            }
            const Vec3 P(x0, 0.1, 0.5);
            const Vec3 d = normalize(Vec3(slant, 0, -1));
            Intersection rec;
            ASSERT_TRUE(cone->localIntersect(Ray(P, d), rec));
            const Vec3 Q = P + rec.t * d;
            EXPECT_NEAR(0, solidCone(Q, 1, 1, 0), 1e-12);
            EXPECT_GT(rec.t, 0);
            EXPECT_LT(dot(rec.N, d), 0);
        }
    }
}

TEST_F(ConeTest, OpenCone) {
    auto cone = makeDefault(false);
    // Through the open bottom: the inner side point, with the outward normal.
    const double u = 2 / 1.3;
    checkCases(
        *cone,
        {
            {"up the axis", {0, 0, -1}, {0, 0, 1}, false},
            {"down onto the apex", {0, 0, 2}, {0, 0, -1}, false},
            {"through the open bottom",
             {0, 0, -1},
             unit(0.3, 0, 1),
             true,
             u * std::sqrt(1.09),
             unit(1, 0, 1),
             1e-12},
            {"horizontal side hit", {-2, 0, 0.5}, {1, 0, 0}, true, 1.5, unit(-0.5, 0, 0.5), 1e-12},
        });
    Intersection rec;
    ASSERT_TRUE(cone->localIntersect(Ray({0, 0, -1}, unit(0.3, 0, 1)), rec));
    EXPECT_GT(dot(rec.N, unit(0.3, 0, 1)), 0);  // the normal points away from the axis
}

TEST_F(ConeTest, NegativeRadiiActLikeTheirAbsoluteValues) {
    auto positive = make(1.5, 1, 0.25, true);
    auto negative = make(1.5, -1, -0.25, true);
    EXPECT_EQ(1, negative->bottomRadius);
    EXPECT_EQ(0.25, negative->topRadius);
    EXPECT_EQ(positive->r2Linear, negative->r2Linear);
    EXPECT_EQ(positive->r2Quadratic, negative->r2Quadratic);
    const Ray rays[] = {Ray({-2, 0, 0.5}, {1, 0, 0}), Ray({0.1, 0, 3}, {0, 0, -1}),
                        Ray({0.5, 0.2, -1}, unit(0.1, 0.1, 1)), Ray(SteepOrigin, SteepDirection)};
    for (const Ray& ray : rays) {
        Intersection a, b;
        ASSERT_EQ(positive->localIntersect(ray, a), negative->localIntersect(ray, b));
        EXPECT_EQ(a.t, b.t);
        EXPECT_EQ(a.N, b.N);
    }
}

TEST_F(ConeTest, EqualRadiiGiveACylinder) {
    auto cone = make(2, 0.5, 0.5, true);
    EXPECT_EQ(0, cone->r2Linear);
    EXPECT_EQ(0, cone->r2Quadratic);
    checkCases(*cone, {
                          {"up the axis: discs only", {0, 0, -1}, {0, 0, 1}, true, 1, {0, 0, -1}},
                          {"horizontal", {-2, 0, 1}, {1, 0, 0}, true, 1.5, {-1, 0, 0}},
                          {"from inside", {0, 0, 1}, {0, 1, 0}, true, 0.5, {0, 1, 0}},
                          {"above", {-2, 0, 2.5}, {1, 0, 0}, false},
                      });
    Intersection rec;
    EXPECT_FALSE(cone->intersectBody(Ray({0, 0, -1}, {0, 0, 1}), rec));  // A = 0
}

// Left open by the text: a height of 0 has no side; its two discs coincide in the plane z = 0,
// so a capped one shows a disc of the larger radius and an open one shows nothing.
TEST_F(ConeTest, HeightZero) {
    auto cone = make(0, 1, 0.5, true);
    EXPECT_EQ(0, cone->r2Linear);
    EXPECT_EQ(0, cone->r2Quadratic);
    EXPECT_TRUE(std::isfinite(cone->r2Constant));
    checkCases(
        *cone,
        {
            {"from above, within the larger radius", {0.8, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
            {"from below, within the larger radius", {0.8, 0, -1}, {0, 0, 1}, true, 1, {0, 0, -1}},
            {"from above, within the smaller radius",
             {0.2, 0.1, 1},
             {0, 0, -1},
             true,
             1,
             {0, 0, 1}},
            {"outside the larger radius", {1.2, 0, 1}, {0, 0, -1}, false},
            {"horizontal in the plane", {-2, 0, 0}, {1, 0, 0}, false},
            {"horizontal above", {-2, 0, 0.1}, {1, 0, 0}, false},
            {"slanted", {-1, 0, 1}, unit(1, 0, -1), true, std::sqrt(2.0), {0, 0, 1}, 1e-12},
        });
    Intersection rec;
    EXPECT_FALSE(cone->intersectBody(Ray({-2, 0, 0}, {1, 0, 0}), rec));
    EXPECT_FALSE(cone->intersectBody(Ray({0.5, 0, 1}, {0, 0, -1}), rec));
    expectBounds(cone->localBounds(), {-1, -1, 0}, {1, 1, 0});

    // The larger radius wins also when it is the top one.
    auto wider = make(0, 0.5, 1, true);
    checkCases(*wider, {
                           {"from above", {0.8, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                           {"from below", {0.8, 0, -1}, {0, 0, 1}, true, 1, {0, 0, -1}},
                       });

    auto open = make(0, 1, 0.5, false);
    checkCases(*open, {
                          {"from above", {0.2, 0, 1}, {0, 0, -1}, false},
                          {"horizontal in the plane", {-2, 0, 0}, {1, 0, 0}, false},
                          {"slanted", {-1, 0, 1}, unit(1, 0, -1), false},
                      });

    // Minus zero is a height of 0 too.
    auto minusZero = make(-0.0, 1, 0, true);
    EXPECT_EQ(0, minusZero->r2Linear);
    EXPECT_EQ(0, minusZero->r2Quadratic);
}

// A negative height, as the text has it: no side, while the discs at z = 0 and z = height
// and the local box use the negative value. The disc order of the cap test assumes a positive
// height, so with d.z < 0 the z = height disc is tried first although it lies farther.
TEST_F(ConeTest, NegativeHeight) {
    auto cone = make(-1, 1, 0, true);
    EXPECT_EQ(-1, cone->height);
    EXPECT_TRUE(std::isfinite(cone->r2Linear));
    EXPECT_TRUE(std::isfinite(cone->r2Quadratic));
    expectBounds(cone->localBounds(), {-1, -1, -1}, {1, 1, 0});
    expectBounds(cone->worldBounds(), {-1, -1, -1}, {1, 1, 0});
    checkCases(
        *cone,
        {
            {"down, off the axis: the z = 0 disc", {0.5, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
            {"down the axis: the z = height point first",
             {0, 0, 1},
             {0, 0, -1},
             true,
             2,
             {0, 0, 1}},
            {"up from below", {0.5, 0, -2}, {0, 0, 1}, true, 2, {0, 0, -1}},
            {"horizontal between the discs", {-2, 0, -0.5}, {1, 0, 0}, false},
            {"horizontal above", {-2, 0, 0.5}, {1, 0, 0}, false},
        });
    Intersection rec;
    EXPECT_FALSE(cone->intersectBody(Ray({-2, 0, -0.5}, {1, 0, 0}), rec));
    auto open = make(-1, 1, 0, false);
    EXPECT_FALSE(open->localIntersect(Ray({0.5, 0, 1}, {0, 0, -1}), rec));
}

TEST_F(ConeTest, Bounds) {
    auto cone = makeDefault();
    EXPECT_TRUE(cone->hasLocalBounds());
    expectBounds(cone->localBounds(), {-1, -1, 0}, {1, 1, 1});
    auto wide = make(2, 0.5, 1.5, false);
    expectBounds(wide->localBounds(), {-1.5, -1.5, 0}, {1.5, 1.5, 2});
    expectBounds(wide->worldBounds(), {-1.5, -1.5, 0}, {1.5, 1.5, 2});
}

TEST_F(ConeTest, ConvexPropertiesOfCappedCones) {
    struct Shape {
        double h, rb, rt;
    };
    for (const Shape& s :
         {Shape{1, 1, 0}, Shape{2, 0.5, 1.5}, Shape{1.5, 1.2, 0.4}, Shape{0.5, 0.8, 0.8}}) {
        SCOPED_TRACE("cone h " + std::to_string(s.h) + " rb " + std::to_string(s.rb) + " rt " +
                     std::to_string(s.rt));
        auto cone = make(s.h, s.rb, s.rt, true);
        const double R = std::max(s.rb, s.rt);
        ConvexSolid solid{
            [s](const Vec3& p) { return solidCone(p, s.h, s.rb, s.rt); }, {-R, -R, 0}, {R, R, s.h}};
        const PropertyStats stats = checkConvexShape(*cone, solid, propertySeed(), 2000);
        EXPECT_GT(stats.outsideHits, 300);
        EXPECT_GT(stats.outsideMisses, 50);
    }
}

TEST_F(ConeTest, WorldSpaceUnderATransform) {
    // The default cone lying along world x (local z -> world x), moved to x = 3, doubled.
    Transform* node =
        scene.getTransformRoot()
            ->makeChild(translation(3, 0, 0))
            ->makeChild(scaling(2, 2, 2))
            ->makeChild(Mat4({0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}));
    Cone cone(&scene, std::make_unique<Material>(), 1, 1, 0, true);
    cone.setTransform(node);
    // Base disc at world x = 3, radius 2; apex at x = 5.
    Intersection rec;
    ASSERT_TRUE(cone.intersect(Ray({0, 0.5, 0}, {1, 0, 0}), rec));
    EXPECT_NEAR(3, rec.t, 1e-12);
    expectVecNear({-1, 0, 0}, rec.N, 1e-12, "base N");
    // Down onto the side from world +y at x = 4: local z = 0.5, radius 1 -> world y = 1.
    ASSERT_TRUE(cone.intersect(Ray({4, 5, 0}, {0, -4, 0}), rec));
    EXPECT_NEAR(1, rec.t, 1e-12);
    expectVecNear(unit(1, 1, 0), rec.N, 1e-12, "side N");
    expectVecNear({3, -2, -2}, cone.worldBounds().min, 1e-12, "bounds.min");
    expectVecNear({5, 2, 2}, cone.worldBounds().max, 1e-12, "bounds.max");
}
