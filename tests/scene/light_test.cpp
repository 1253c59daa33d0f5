// Tests of the lights: directions, distance falloff and coloured shadows through blockers.
#include "scene/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "scene/shapes/trimesh.h"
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

// Fixes the tolerance at 1e-12, which leaves the third argument free for a label saying what is
// compared.
void expectNear(const Vec3& expected, const Vec3& actual, const char* what = "") {
    testing_support::expectNear(expected, actual, 1e-12, what);
}

TEST(LightTest, DirectionsAndColour) {
    Scene scene;
    const PointLight point(&scene, {0, 4, 0}, {0.5, 0.25, 1});
    expectNear({0, 1, 0}, point.directionToLight({0, 0, 0}));
    expectNear(normalize({-3, 4, 0}), point.directionToLight({3, 0, 0}));
    EXPECT_EQ(Vec3(0.5, 0.25, 1), point.getColor({100, -3, 7}));
    const Vec3 atLight = point.directionToLight({0, 4, 0});
    EXPECT_TRUE(std::isnan(atLight.x)) << "a point at the light has no direction";

    const DirectionalLight sun(&scene, {0, 0, -5}, {1, 1, 1});
    EXPECT_EQ(Vec3(0, 0, -1), sun.direction);
    EXPECT_EQ(Vec3(0, 0, 1), sun.directionToLight({9, 9, 9}));
    EXPECT_EQ(1.0, sun.distanceAttenuation({1e9, 0, 0}, RenderSettings()));
    const DirectionalLight slanted(&scene, {3, 0, 4}, {1, 1, 1});
    expectNear({-0.6, 0, -0.8}, slanted.directionToLight({0, 0, 0}));
    EXPECT_EQ(Vec3(1, 1, 1), slanted.getColor({0, 0, 0}));
}

/// Point-light falloff in batch mode and, through a fixture, with interactive settings.
class PointLightFalloffTest : public ::testing::Test {
protected:
    Scene scene;
    // Declared after the scene because it takes the scene's address, and members are built in
    // declaration order.
    PointLight light{&scene, {0, 0, 0}, {1, 1, 1}};
};

TEST_F(PointLightFalloffTest, BatchModeDoesNotFallOff) {
    const RenderSettings batch = batchSettings();
    EXPECT_EQ(1.0, light.distanceAttenuation({0, 0, 50}, batch));
    EXPECT_EQ(1.0, light.distanceAttenuation({0, 1e6, 0}, batch));
}

TEST_F(PointLightFalloffTest, InteractiveModeUsesTheSettings) {
    RenderSettings settings;
    EXPECT_EQ(1.0, light.distanceAttenuation({0, 0, 50}, settings));
    EXPECT_NEAR(0.668, light.distanceAttenuation({0, 100, 0}, settings), 5e-4);
    EXPECT_NEAR(0.219, light.distanceAttenuation({120, 160, 0}, settings), 5e-4);  // distance 200
    settings.attenConstant = 2;
    settings.attenLinear = 0;
    settings.attenQuadratic = 0;
    EXPECT_EQ(0.5, light.distanceAttenuation({0, 0, 1}, settings));
}

/// Shadows seen from the origin, with the light straight up the z axis.
class ShadowTest : public ::testing::Test {
protected:
    SceneBuilder b;
    const Vec3 P{0, 0, 0};

    Vec3 pointShadow(const Vec3& lightPosition) {
        Scene& scene = b.prepared();
        return PointLight(&scene, lightPosition, {1, 1, 1}).shadowAttenuation(P, batchSettings());
    }
    Vec3 directionalShadow(const Vec3& direction) {
        Scene& scene = b.prepared();
        return DirectionalLight(&scene, direction, {1, 1, 1}).shadowAttenuation(P, batchSettings());
    }
};

TEST_F(ShadowTest, NothingInTheWay) {
    b.sphere({5, 0, 5}, 1, MaterialRecipe());
    expectNear({1, 1, 1}, pointShadow({0, 0, 10}));
    expectNear({1, 1, 1}, directionalShadow({0, 0, -1}));
}

TEST_F(ShadowTest, OpaqueBlocker) {
    b.sphere({0, 0, 5}, 1, MaterialRecipe());
    expectNear({0, 0, 0}, pointShadow({0, 0, 10}));
    expectNear({0, 0, 0}, directionalShadow({0, 0, -3}));
    // The sphere spans z = 4 to 6, so a light at z = 3 is reached before the first hit.
    expectNear({1, 1, 1}, pointShadow({0, 0, 3}), "the blocker lies beyond the light");
    expectNear({1, 1, 1}, directionalShadow({0, 0, 1}), "light from the other side");
}

TEST_F(ShadowTest, DirectionalLightHasNoDistance) {
    // A shadow ray toward a directional light has no far end, so even this distant sphere blocks
    // it, while the point light at z = 1000 lies well in front.
    b.sphere({0, 0, 1e5}, 1, MaterialRecipe());
    expectNear({0, 0, 0}, directionalShadow({0, 0, -1}));
    expectNear({1, 1, 1}, pointShadow({0, 0, 1000}));
}

TEST_F(ShadowTest, TransparentSurfacesFilterEachTimeTheyAreMet) {
    // A closed sphere is met twice, entering and leaving; a square once.
    b.sphere({0, 0, 3}, 1, MaterialRecipe().transmissive(grey(0.5)));
    b.sphere({0, 0, 6}, 1, MaterialRecipe().transmissive({1, 0, 0.5}));
    b.square(translation({0, 0, 8}), MaterialRecipe().transmissive({0.5, 1, 1}));
    // 0.5 * 0.5 from the first sphere, then 1 * 1, 0 * 0 and 0.5 * 0.5 from the second, then
    // 0.5, 1, 1 from the square.
    expectNear({0.125, 0, 0.0625}, pointShadow({0, 0, 10}));
    expectNear({0.125, 0, 0.0625}, directionalShadow({0, 0, -1}));
    // The light at z = 4.5 sits between the first sphere's exit at 4 and the second one's entry at
    // 5, leaving 0.5 * 0.5.
    expectNear({0.25, 0.25, 0.25}, pointShadow({0, 0, 4.5}), "only the first sphere");
}

TEST_F(ShadowTest, ChannelsStopIndependently) {
    // The red-only filter zeroes green and blue but the loop carries on for red, so the opaque
    // sphere behind it still blocks.
    b.square(translation({0, 0, 2}), MaterialRecipe().transmissive({1, 0, 0}));
    b.sphere({0, 0, 6}, 1, MaterialRecipe());
    expectNear({0, 0, 0}, pointShadow({0, 0, 10}));
    // With the light between the filter and the sphere, only the filter counts and red arrives in
    // full.
    expectNear({1, 0, 0}, pointShadow({0, 0, 4}));
}

TEST_F(ShadowTest, BlockerExactlyAtTheLightsDistanceStillFilters) {
    // A square through the light itself. The light is put exactly where the shadow ray meets
    // the square, so both distances from P are computed from the same numbers.
    b.square(translation({0, 0, 4}) * scaling({4, 4, 1}), MaterialRecipe());
    Scene& scene = b.prepared();
    const Ray shadowRay(P + SurfaceEpsilon * Vec3(0, 0, 1), {0, 0, 1});
    Intersection hit;
    ASSERT_TRUE(scene.intersect(shadowRay, hit, batchSettings()));
    const Vec3 hitPoint = shadowRay.at(hit.t);
    ASSERT_EQ(0.0, hitPoint.x);
    ASSERT_EQ(0.0, hitPoint.y);
    EXPECT_EQ(Vec3(0, 0, 0), pointShadow(hitPoint));
    EXPECT_EQ(Vec3(1, 1, 1), pointShadow(hitPoint - Vec3(0, 0, 1e-9))) << "just before it";
}

TEST_F(ShadowTest, HitWithoutANormalFiltersNothing) {
    // An opaque surface whose hits have a zero local normal: the world normal is then not a
    // number, and the directional light passes it unfiltered.
    const auto degenerate = [](const Ray& ray, Intersection& hit) {
        // The surface is the plane z = 2, met only from below. Refusing origins at or past it
        // keeps a ray continued from the hit from meeting it again, and refusing non-positive z
        // directions avoids dividing by zero.
        if (ray.direction.z <= 0 || ray.origin.z >= 2) {
            return false;
        }
        hit.t = (2 - ray.origin.z) / ray.direction.z;
        hit.N = Vec3();
        return true;
    };
    b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), degenerate);
    expectNear({1, 1, 1}, directionalShadow({0, 0, -1}));
}

TEST(FiniteShadowsTest, AnyObjectOfALongListCounts) {
    // Long enough to be scanned in several chunks on several threads: one unbounded filter
    // anywhere, in the first chunk, in a middle one or as the very last object, is found.
    constexpr int Count = 5000;
    for (const int bad : {-1, 0, 2500, Count - 1}) {
        SCOPED_TRACE("the unbounded filter at " + std::to_string(bad));
        SceneBuilder b;
        for (int k = 0; k < Count; ++k) {
            b.sphere({static_cast<double>(k % 100), static_cast<double>(k / 100), -5}, 0.25,
                     MaterialRecipe().transmissive(grey(k == bad ? 2 : 0.5)));
        }
        b.pointLight({0, 10, 0}, {1, 1, 1});
        Scene& scene = b.prepared();
        markFiniteShadows(scene);
        EXPECT_EQ(bad < 0, scene.lights[0]->finiteShadows);
    }
}

TEST(FiniteShadowsTest, EveryFilterMustBeFiniteAndAtMostOne) {
    const double inf = HUGE_VAL;
    struct Case {
        const char* name;
        Vec3 transmissive;
        bool perVertexMesh;
        bool expected;
    };
    const Case cases[] = {
        {"opaque", grey(0), false, true},
        {"clear", grey(1), false, true},
        {"negative, at most 1 in magnitude", {-1, 0.5, -0.25}, false, true},
        {"above 1 in one channel", {0.5, 1.0000001, 0.5}, false, false},
        {"below -1", {-1.5, 0, 0}, false, false},
        {"infinite", {0, 0, inf}, false, false},
        {"not a number", {0, std::nan(""), 0}, false, false},
        {"a mesh blending per-vertex materials", grey(0.5), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder b;
        // This harmless sphere comes first in every case, so a verdict taken from the first object
        // alone would miss the one under test.
        b.sphere({0, 0, -5}, 1, MaterialRecipe().transmissive(grey(0.5)));
        b.sphere({0, 0, 5}, 1, MaterialRecipe().transmissive(c.transmissive));
        if (c.perVertexMesh) {
            // The mesh gets one material per vertex, at (0, 0, 0), (1, 0, 0) and (0, 1, 0).
            // Blending them is enough for a false verdict, although the spheres in this case pass.
            Trimesh& mesh = b.add<Trimesh>(translation({3, 0, 0}), Material());
            for (int k = 0; k < 3; ++k) {
                mesh.addVertex({static_cast<double>(k == 1), static_cast<double>(k == 2), 0});
                mesh.addMaterial(std::make_unique<Material>());
            }
            ASSERT_TRUE(mesh.addFace(0, 1, 2));
        }
        b.pointLight({0, 10, 0}, {1, 1, 1});
        b.directionalLight({0, -1, 0}, {1, 1, 1});
        Scene& scene = b.prepared();
        // The flag must start false: until the materials have been checked, nothing may rely on
        // finite shadows.
        for (const auto& light : scene.lights) {
            EXPECT_FALSE(light->finiteShadows) << "false until the scene is marked";
        }
        markFiniteShadows(scene);
        // Both kinds of light get the same verdict, since it depends on the materials in the
        // scene. Factors of magnitude at most 1 cannot multiply up to infinity, however many
        // surfaces a shadow ray meets, while a single larger, infinite or NaN channel removes that
        // guarantee.
        for (const auto& light : scene.lights) {
            EXPECT_EQ(c.expected, light->finiteShadows);
        }
    }
}

}  // namespace
