// Tests of the shading model: emission, ambient, diffuse and specular terms and the falloff.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "scene/intersection.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "support/assertions.h"
#include "support/printers.h"
#include "support/scene_builder.h"

namespace {

using testing_support::batchSettings;
using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::SceneBuilder;

using testing_support::expectNear;

const double Ambient = 0.20000000298023224;

/// Shades the point at distance t along the ray, with normal N, in a scene of lights only, with
/// the given settings (batch mode's unless given).
Vec3 shadeAt(const Material& m, const std::function<void(SceneBuilder&)>& lights, const Ray& ray,
             double t, const Vec3& N, const RenderSettings& settings = batchSettings()) {
    SceneBuilder b;
    lights(b);
    Scene& scene = b.prepared();
    Intersection hit;
    hit.t = t;
    hit.N = N;
    return m.shade(scene, ray, hit, settings);
}

const auto noLights = [](SceneBuilder&) {};
// Looking straight down at the plane z = 0 from (0, 0, 5).
const Ray down({0, 0, 5}, {0, 0, -1});
const Vec3 up(0, 0, 1);

TEST(ShadingTest, Cases) {
    const double c99 = 0.99, s99 = std::sqrt(1 - c99 * c99);
    // A view ray that meets the plane at the origin with R . V = 0.99 for a light overhead.
    const Ray slanted(Vec3(5 * s99, 0, 5 * c99), {-s99, 0, -c99});
    const Vec3 v = normalize({1, 0, 0.1});
    const Ray grazing(5 * v, -v);
    struct Case {
        const char* name;
        Material m;
        std::function<void(SceneBuilder&)> lights;
        Ray ray;
        Vec3 expected;
        double tolerance;
    };
    const auto overhead = [](SceneBuilder& b) { b.directionalLight({0, 0, -1}, {1, 1, 1}); };
    const Case cases[] = {
        {"emission only", MaterialRecipe().emissive({0.5, 0, 0}), noLights, down, {0.5, 0, 0}, 0},
        {"ambient in batch mode", MaterialRecipe().ambient(grey(1)), noLights, down, grey(Ambient),
         0},
        {"transmission removes ambient", MaterialRecipe().ambient(grey(1)).transmissive(grey(1)),
         noLights, down, grey(0), 0},
        {"partial transmission, per channel",
         MaterialRecipe().ambient({1, 0.5, 1}).transmissive({0.5, 0, 1}),
         noLights,
         down,
         {0.5 * Ambient, 0.5 * Ambient, 0},
         1e-15},
        {"diffuse under a light overhead", MaterialRecipe().diffuse(grey(1)), overhead, down,
         grey(1), 0},
        {"diffuse with coloured light and transmission",
         MaterialRecipe().diffuse({1, 0.5, 0.25}).transmissive({0, 0.5, 0}),
         [](SceneBuilder& b) {
             b.pointLight({0, 0, 3}, {0.5, 1, 2});
         },
         down,
         {0.5, 0.25, 0.5},
         1e-15},
        // N . L = 0.6 for a light along (0.8, 0, 0.6).
        {"diffuse at an angle", MaterialRecipe().diffuse(grey(1)),
         [](SceneBuilder& b) {
             b.directionalLight({-0.8, 0, -0.6}, {1, 1, 1});
         },
         down, grey(0.6), 1e-15},
        {"light below the surface adds no diffuse", MaterialRecipe().diffuse(grey(1)),
         [](SceneBuilder& b) {
             b.directionalLight({0, 0, 1}, {1, 1, 1});
         },
         down, grey(0), 0},
        // Shininess 0 makes the exponent 0 and sv^0 = 1 even where sv is 0.
        {"specular at shininess 0 from any angle",
         MaterialRecipe().specular(grey(1)),
         [](SceneBuilder& b) {
             b.directionalLight({-1, 0, 0}, {0.25, 0.5, 1});
         },
         down,
         {0.25, 0.5, 1},
         0},
        // Exponent 128: 0.99^128 = 0.2762.
        {"shininess 1 with R . V = 0.99", MaterialRecipe().specular(grey(1)).shininess(1), overhead,
         slanted, grey(std::pow(0.99, 128)), 1e-12},
        {"shininess 1 looking along the reflection",
         MaterialRecipe().specular(grey(1)).shininess(1), overhead, down, grey(1), 1e-15},
        // No N . L guard on the specular term: a grazing light just below the surface, seen at
        // a grazing angle from the other side, has R = (0.995, 0, -0.0995) close to V.
        {"highlight from a light behind the surface",
         MaterialRecipe().specular(grey(1)).shininess(1.0 / 128),
         [](SceneBuilder& b) {
             b.directionalLight({1, 0, 0.1}, {1, 1, 1});
         },
         grazing, grey((1 - 0.01) / 1.01), 1e-15},
        {"every light adds its part",
         MaterialRecipe().diffuse(grey(1)).emissive({0, 0, 0.125}).ambient(grey(1)),
         [](SceneBuilder& b) {
             b.directionalLight({0, 0, -1}, {0.5, 0, 0});
             b.pointLight({0, 0, 2}, {0, 0.25, 0});
         },
         down,
         {0.5 + Ambient, 0.25 + Ambient, 0.125 + Ambient},
         1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t = c.ray.origin.z / -c.ray.direction.z;
        expectNear(c.expected, shadeAt(c.m, c.lights, c.ray, t, up), c.tolerance);
    }
}

TEST(ShadingTest, ShadowedLightsAddNothingAndFiltersColourThem) {
    // The light at (0, 0, 10) shines through a blocker hanging at z = 3.
    struct Case {
        const char* name;
        Vec3 transmissive;
        Vec3 expected;
    };
    const Case cases[] = {
        {"opaque blocker", grey(0), grey(0)},
        {"half transparent sphere, met twice", grey(0.5), grey(0.25)},
        {"red filter", {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 shaded = shadeAt(
            MaterialRecipe().diffuse(grey(1)),
            [&c](SceneBuilder& b) {
                b.sphere({0, 0, 3}, 1, MaterialRecipe().transmissive(c.transmissive));
                b.pointLight({0, 0, 10}, {1, 1, 1});
            },
            Ray({0, 0, 1}, {0, 0, -1}), 1, up);
        expectNear(c.expected, shaded);
    }
}

TEST(ShadingTest, InteractiveFalloffScalesTheWholeResult) {
    RenderSettings settings;
    const Material m = MaterialRecipe().emissive(grey(0.5)).ambient(grey(1));
    const double local = 0.5 + Ambient;
    // The distance is the ray's own length to the hit: 100 units give about 0.668.
    const Vec3 far = shadeAt(m, noLights, Ray({0, 0, 100}, {0, 0, -1}), 100, up, settings);
    expectNear(grey(local * settings.distanceAttenuation(100)), far);
    EXPECT_NEAR(0.668 * local, far.x, 5e-4);
    // Within one distance unit (about 74.13) nothing is scaled.
    expectNear(grey(local), shadeAt(m, noLights, Ray({0, 0, 74}, {0, 0, -1}), 74, up, settings), 0);
    // The interactive ambient level is read from the settings.
    settings.ambientLight = 0.5;
    expectNear(grey(1), shadeAt(m, noLights, Ray({0, 0, 1}, {0, 0, -1}), 1, up, settings), 0);
    // A direction of length 2: the distance is measured along the ray, 2 * 50 = 100.
    const Vec3 doubled = shadeAt(m, noLights, Ray({0, 0, 100}, {0, 0, -2}), 50, up, settings);
    EXPECT_NEAR(0.668 * 1.0, doubled.x, 5e-4);
}

TEST(ShadingTest, LightsThatAddNothingGiveTheSameBitsWithoutTheirShadowRays) {
    // The shaded point is the origin; a half-transparent sphere hangs between it and every
    // light, so any traced shadow is coloured. In every case the light neither lights the
    // point nor shows a highlight there, so once shadows are known to be finite no shadow ray
    // is traced for it.
    const Vec3 below(0, 0, -1);
    const Vec3 nan(std::nan(""), 0, 0);
    struct Case {
        const char* name;
        Vec3 N;
        Vec3 lightAt;
        bool point;
        double specular;
        Vec3 colour;
    };
    // Zero times an infinite coefficient or colour is not a number: those lights still count.
    const Vec3 colour(1, 0.5, 0.25);
    const Case cases[] = {
        {"point light behind the surface", up, {0, 0, -10}, true, 0.5, colour},
        {"directional light from behind", up, {0, 0, -10}, false, 0.5, colour},
        {"light exactly in the plane", up, {10, 0, 0}, true, 0.5, colour},
        {"normal not a number", nan, {0, 0, 10}, true, 0.5, colour},
        {"infinite specular coefficient", up, {0, 0, -10}, true, HUGE_VAL, colour},
        {"infinite light colour", up, {0, 0, -10}, true, 0.5, {1, HUGE_VAL, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder b;
        b.sphere(0.5 * c.lightAt, 1, MaterialRecipe().transmissive(grey(0.5)));
        if (c.point) {
            b.pointLight(c.lightAt, c.colour);
        } else {
            b.directionalLight(-c.lightAt, c.colour);
        }
        Scene& scene = b.prepared();
        const Material m = MaterialRecipe()
                               .ambient(grey(0.3))
                               .diffuse(grey(0.8))
                               .specular(grey(c.specular))
                               .shininess(0.5)
                               .transmissive(grey(0.1));
        Intersection hit;
        hit.t = 1;
        hit.N = c.N;
        const Ray view({0, 0, 1}, below);
        const Vec3 traced = m.shade(scene, view, hit, batchSettings());
        markFiniteShadows(scene);
        ASSERT_TRUE(scene.lights[0]->finiteShadows);
        const Vec3 skipped = m.shade(scene, view, hit, batchSettings());
        EXPECT_EQ(0, std::memcmp(&traced, &skipped, sizeof traced))
            << testing::PrintToString(traced) << " against " << testing::PrintToString(skipped);
    }
}

TEST(ShadingTest, AnInfiniteFilterStillSpoilsAnUnlitPoint) {
    // The light is behind the surface and its shadow ray meets a filter of infinite strength:
    // zero light times an infinite filter is not a number, as it always was.
    SceneBuilder b;
    b.sphere({0, 0, -5}, 1, MaterialRecipe().transmissive({HUGE_VAL, 0.5, 0.5}));
    b.pointLight({0, 0, -10}, {1, 1, 1});
    Scene& scene = b.prepared();
    markFiniteShadows(scene);
    Intersection hit;
    hit.t = 1;
    hit.N = up;
    const Vec3 shaded = MaterialRecipe().ambient(grey(0.3)).diffuse(grey(0.8)).m.shade(
        scene, down, hit, batchSettings());
    EXPECT_TRUE(std::isnan(shaded.x)) << testing::PrintToString(shaded);
    EXPECT_FALSE(std::isnan(shaded.y)) << testing::PrintToString(shaded);
}

}  // namespace
