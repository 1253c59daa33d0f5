// Tests of recursive ray evaluation: local colour, mirror reflection, refraction and its limits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/ray_tracer.h"
#include "support/assertions.h"
#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/test_shapes.h"

namespace {

using testing_support::batchSettings;
using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::scaling;
using testing_support::SceneBuilder;
using testing_support::ScriptedSurface;
using testing_support::translation;

using testing_support::expectNear;

constexpr double Air = 1.0003;

class RayEvaluationTest : public ::testing::Test {
protected:
    RayTracer engine;
    SceneBuilder b;
    /// Every ray the scene is asked about, in order; an unbounded surface that is never hit
    /// writes them down.
    std::vector<Ray> queries;

    void SetUp() override {
        b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), [this](const Ray& ray, Intersection&) {
            queries.push_back(ray);
            return false;
        });
    }
    Vec3 evaluate(const Ray& ray, int limit) {
        queries.clear();
        return engine.evaluateRay(b.prepared(), ray, 0, batchSettings(limit));
    }
    /// The secondary rays, those the scene was asked about after the primary one.
    std::vector<Ray> secondary() const { return {queries.begin() + 1, queries.end()}; }
    /// A surface hit only by rays from the given origin, at t = 1 with the given normal.
    void addSurfaceSeenFrom(const Vec3& origin, const Vec3& normal, const Material& m) {
        b.add<ScriptedSurface>(Mat4(), m, [origin, normal](const Ray& ray, Intersection& hit) {
            if (!(ray.origin == origin)) {
                return false;
            }
            hit.t = 1;
            hit.N = normal;
            return true;
        });
    }
    /// A backdrop of the given colour that every other ray hits.
    void addBackdropExceptFrom(const Vec3& origin, const Vec3& colour) {
        b.add<ScriptedSurface>(Mat4(), MaterialRecipe().emissive(colour),
                               [origin](const Ray& ray, Intersection& hit) {
                                   if (ray.origin == origin) {
                                       return false;
                                   }
                                   hit.t = 1;
                                   hit.N = -ray.direction;
                                   return true;
                               });
    }
};

TEST_F(RayEvaluationTest, MissIsBlackAtAnyDepth) {
    b.sphere({0, 0, -5}, 1, MaterialRecipe().emissive(grey(1)));
    EXPECT_EQ(Vec3(0, 0, 0), evaluate(Ray({0, 0, 0}, {0, 0, 1}), 0));
    EXPECT_EQ(Vec3(0, 0, 0), evaluate(Ray({0, 0, 0}, {0, 0, 1}), 5));
    EXPECT_EQ(Vec3(0, 0, 0),
              engine.evaluateRay(b.prepared(), Ray({0, 5, 0}, {0, 0, -1}), 2, batchSettings(3)));
}

TEST_F(RayEvaluationTest, DepthLimitZeroGivesTheLocalColourOnly) {
    const Material glass = MaterialRecipe()
                               .diffuse({0.3, 0.6, 0.9})
                               .ambient(grey(0.5))
                               .specular(grey(0.2))
                               .reflective(grey(0.5))
                               .transmissive(grey(0.5))
                               .index(1.5);
    b.sphere({0, 0, -5}, 1, glass);
    b.sphere({0, 0, 5}, 1, MaterialRecipe().emissive(grey(1)));
    b.pointLight({3, 3, 0}, {1, 1, 1});
    const Scene& scene = b.prepared();
    const Ray ray({0, 0, 0}, normalize({0.05, 0.1, -1}));
    Intersection hit;
    ASSERT_TRUE(scene.intersect(ray, hit, batchSettings()));
    const Vec3 local = hit.getMaterial().shade(scene, ray, hit, batchSettings());
    EXPECT_EQ(local, evaluate(ray, 0));
    EXPECT_EQ(1u, queries.size() - 1) << "one shadow ray, no secondary rays";
    EXPECT_NE(local, evaluate(ray, 1));
}

TEST_F(RayEvaluationTest, MirrorReflection) {
    // A mirror in the plane z = 0 hit at the origin at 45 degrees; the reflected ray goes up
    // along (1, 0, 1) / sqrt 2 into an emissive sphere centred on that line.
    b.square(scaling({10, 10, 1}), MaterialRecipe().reflective({0.5, 1, 0.25}));
    b.sphere({5, 0, 5}, 1, MaterialRecipe().emissive({1, 0.5, 1}));
    const Ray ray({-1, 0, 1}, normalize({1, 0, -1}));
    Intersection hit;
    ASSERT_TRUE(b.prepared().intersect(ray, hit, batchSettings()));
    EXPECT_NEAR(std::sqrt(2.0), hit.t, 1e-15);
    // Nothing local on the mirror: the colour is reflective * emissive.
    expectNear({0.5, 0.5, 0.25}, evaluate(ray, 1));
    ASSERT_EQ(1u, secondary().size()) << "no refracted ray without transmission";
    const Ray reflected = secondary()[0];
    EXPECT_EQ(ray.at(hit.t), reflected.origin) << "starts exactly at the hit point";
    expectNear(normalize({1, 0, 1}), reflected.direction);
    EXPECT_EQ(Vec3(0, 0, 0), evaluate(ray, 0)) << "nothing beyond the local colour at limit 0";
}

TEST_F(RayEvaluationTest, RefractionFollowsSnellsLaw) {
    struct Case {
        const char* name;
        double index;
        Ray ray;        // hits the unit sphere at the origin
        bool entering;  // whether the ray comes from outside
    };
    const Case cases[] = {
        {"entering glass at 45 degrees", 1.5, Ray({-3, 0, std::sqrt(0.5)}, {1, 0, 0}), true},
        {"entering water steeply", 1.33, Ray({-0.3, 0, 5}, {0, 0, -1}), true},
        // From inside at 30 degrees to the normal: sin t = (1.5 / 1.0003) * 0.5, below 1.
        {"leaving glass at 30 degrees", 1.5, Ray({0, -0.5, 0}, {1, 0, 0}), false},
        {"leaving a medium thinner than air", 0.8, Ray({0, -0.9, 0}, {1, 0, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder fresh;
        b = std::move(fresh);
        SetUp();
        b.sphere({0, 0, 0}, 1, MaterialRecipe().transmissive(grey(1)).index(c.index));
        evaluate(c.ray, 1);
        ASSERT_EQ(1u, secondary().size());
        const Ray refracted = secondary()[0];
        Intersection hit;
        ASSERT_TRUE(b.prepared().intersect(c.ray, hit, batchSettings()));
        const Vec3 N = hit.N;  // outward normal of the sphere
        const Vec3& d = c.ray.direction;
        const double ni = c.entering ? Air : c.index, nt = c.entering ? c.index : Air;
        EXPECT_EQ(c.ray.at(hit.t), refracted.origin);
        const Vec3& T = refracted.direction;
        EXPECT_NEAR(1, length(T), 1e-14);
        EXPECT_NEAR(0, dot(T, cross(d, N)), 1e-12) << "in the plane of incidence";
        EXPECT_NEAR(ni * length(cross(d, N)), nt * length(cross(T, N)), 1e-12) << "Snell";
        EXPECT_EQ(c.entering, dot(T, N) < 0) << "continues through the surface";
    }
}

TEST_F(RayEvaluationTest, RefractedRayReachesTheTargetBehindAPane) {
    // A pane of index 1.5 in the plane z = 0, hit at the origin at 45 degrees. By Snell's law
    // sin t = 1.0003 / 1.5 * sin 45, and an emissive sphere sits 6 units along that direction.
    const double sinT = Air / 1.5 * std::sqrt(0.5);
    const Vec3 expected(sinT, 0, -std::sqrt(1 - sinT * sinT));
    b.square(scaling({10, 10, 1}), MaterialRecipe().transmissive({0.5, 0.25, 1}).index(1.5));
    b.sphere(6 * expected, 0.25, MaterialRecipe().emissive({1, 1, 0.5}));
    // A decoy on the unbent path.
    b.sphere(6 * normalize({1, 0, -1}), 0.25, MaterialRecipe().emissive({0, 1, 0}));
    const Ray ray({-1, 0, 1}, normalize({1, 0, -1}));
    expectNear({0.5, 0.25, 0.5}, evaluate(ray, 1));
    ASSERT_EQ(1u, secondary().size());
    expectNear(expected, secondary()[0].direction);
}

TEST_F(RayEvaluationTest, AirLikeIndexContinuesStraight) {
    b.square(scaling({10, 10, 1}), MaterialRecipe().transmissive(grey(1)).index(Air));
    const Ray ray({-1, 0.5, 1}, normalize({1, -0.5, -1}));
    evaluate(ray, 1);
    ASSERT_EQ(1u, secondary().size());
    expectNear(ray.direction, secondary()[0].direction, 1e-14);
}

TEST_F(RayEvaluationTest, TangentRayCountsAsLeaving) {
    // d . N = 0 with index 1.5: leaving, so eta = 1.5 / 1.0003 and k = 1 - eta^2 < 0; only the
    // reflected ray (equal to d) is cast. Counted as entering it would refract.
    const Vec3 origin(-1, 0, 0);
    addSurfaceSeenFrom(origin, {0, 0, 1},
                       MaterialRecipe().reflective(grey(0.5)).transmissive(grey(0.5)).index(1.5));
    evaluate(Ray(origin, {1, 0, 0}), 1);
    ASSERT_EQ(1u, secondary().size());
    EXPECT_EQ(Vec3(0, 0, 0), secondary()[0].origin);
    expectNear({1, 0, 0}, secondary()[0].direction, 0);
}

TEST_F(RayEvaluationTest, TotalInternalReflectionDropsOnlyTheRefractedPart) {
    // From inside index 1.5, 60 degrees from the normal: c = 0.5 and
    // k = 1 + (1.5 / 1.0003)^2 (0.25 - 1) < 0. Local 0.1 red, backdrop 1 everywhere else.
    struct Case {
        const char* name;
        double index;
        Vec3 expected;
    };
    const Case cases[] = {
        // I + reflective * backdrop; the reflection keeps its weight 0.5.
        {"total internal reflection", 1.5, {0.1 + 0.5, 0.5, 0.5}},
        // Index 1: eta = 1 / 1.0003, no total reflection, both parts arrive.
        {"thin medium refracts", 1.0, {0.1 + 0.5 + 0.25, 0.75, 0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder fresh;
        b = std::move(fresh);
        SetUp();
        const Vec3 origin(0, 0, -5);
        addSurfaceSeenFrom(origin, {0, 0, 1},
                           MaterialRecipe()
                               .emissive({0.1, 0, 0})
                               .reflective(grey(0.5))
                               .transmissive(grey(0.25))
                               .index(c.index));
        addBackdropExceptFrom(origin, grey(1));
        const Ray ray(origin, {std::sqrt(0.75), 0, 0.5});
        expectNear(c.expected, evaluate(ray, 1));
        // The reflected direction is the same on either side: d - 2 (d . N) N.
        ASSERT_FALSE(secondary().empty());
        expectNear({std::sqrt(0.75), 0, -0.5}, secondary()[0].direction);
    }
}

TEST_F(RayEvaluationTest, RecursionCastsReflectionBeforeRefractionAndStopsAtTheLimit) {
    // A surface that every ray hits at t = 1, half mirror and half window with index 1.0003,
    // so that no branch ever ends early: limit L gives 2^(L+1) - 1 evaluations.
    b.add<ScriptedSurface>(Mat4(),
                           MaterialRecipe()
                               .emissive(grey(1))
                               .reflective(grey(0.5))
                               .transmissive(grey(0.25))
                               .index(Air),
                           [](const Ray&, Intersection& hit) {
                               hit.t = 1;
                               hit.N = Vec3(0, 0, 1);
                               return true;
                           });
    const Ray ray({0, 0, 1}, normalize({1, 0, -1}));
    struct Case {
        int limit;
        size_t evaluations;
        double colour;
    };
    // Each level adds (0.5 + 0.25) times the level below: 1, 1.75, 2.3125, 2.734375.
    const Case cases[] = {{0, 1, 1}, {1, 3, 1.75}, {2, 7, 2.3125}, {3, 15, 2.734375}};
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        const Vec3 colour = evaluate(ray, c.limit);
        EXPECT_EQ(c.evaluations, queries.size());
        EXPECT_DOUBLE_EQ(c.colour, colour.x) << "results above 1 are not clamped";
    }
    evaluate(ray, 1);
    ASSERT_EQ(3u, queries.size());
    expectNear(normalize({1, 0, 1}), queries[1].direction);   // reflected first
    expectNear(normalize({1, 0, -1}), queries[2].direction);  // then refracted
}

TEST_F(RayEvaluationTest, DepthComesFromTheSettings) {
    b.square(scaling({10, 10, 1}), MaterialRecipe().reflective(grey(1)));
    b.sphere({5, 0, 5}, 1, MaterialRecipe().emissive(grey(1)));
    const Ray ray({-1, 0, 1}, normalize({1, 0, -1}));
    RenderSettings settings;
    queries.clear();
    EXPECT_EQ(Vec3(0, 0, 0), engine.evaluateRay(b.prepared(), ray, 0, settings))
        << "depth 0 by default";
    settings.depthLimit = 1;
    expectNear(grey(1), engine.evaluateRay(b.prepared(), ray, 0, settings));
}

}  // namespace
