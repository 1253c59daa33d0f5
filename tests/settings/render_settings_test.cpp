// The render settings value: defaults, batch mode's values, distance falloff, and the holder of
// interactive mode that hands out values.
#include "settings/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "settings/trace_controls.h"

namespace {

// Checks the settings value and the controls object that produces it, with fresh objects in each
// test. The expected falloff factors follow one rule: the distance is divided by ten to the power
// distanceScale, the quotient d goes into constant + linear * d + quadratic * d * d, and the
// reciprocal is the factor, capped at 1. Equality is tested one changed field at a time, which
// lets the last test compare a whole value from current() with one filled in by hand.
TEST(RenderSettingsTest, DefaultsAreTheInterfacesAndBatchHasItsFallbacks) {
    const RenderSettings s;
    EXPECT_EQ(0, s.depthLimit);
    EXPECT_TRUE(s.accelerated);
    EXPECT_TRUE(s.attenuate);
    // The three coefficients add up to 1, so the default factor is 1 at exactly one distance unit
    // and drops below 1 only beyond it.
    EXPECT_EQ(0.25, s.attenConstant);
    EXPECT_EQ(0.25, s.attenLinear);
    EXPECT_EQ(0.5, s.attenQuadratic);
    // The widened single-precision values, not the nearest doubles to 0.2 and 1.87.
    EXPECT_EQ(0.20000000298023224, s.ambientLight);
    EXPECT_EQ(1.8700000047683716, s.distanceScale);
    EXPECT_EQ(1, s.intensityScale);
    EXPECT_FALSE(s.antialias);
    EXPECT_FALSE(s.jitter);

    const RenderSettings batch = RenderSettings::batch(4, true, true);
    EXPECT_EQ(4, batch.depthLimit);
    EXPECT_TRUE(batch.accelerated);
    EXPECT_FALSE(batch.attenuate);
    EXPECT_EQ(0.20000000298023224, batch.ambientLight);
    EXPECT_EQ(1, batch.intensityScale);
    EXPECT_TRUE(batch.antialias);
    EXPECT_TRUE(batch.jitter);
    // With the depth alone, both switches stay off; the call above had to ask for them.
    EXPECT_FALSE(RenderSettings::batch(0).antialias);
    EXPECT_FALSE(RenderSettings::batch(0).jitter);
    // Batch mode does not fall off, at any distance or between any two points.
    EXPECT_EQ(1.0, batch.distanceAttenuation(1e9));
    EXPECT_EQ(1.0, batch.distanceAttenuation(Vec3(0, 0, 0), Vec3(0, 1e6, 0)));
}

TEST(RenderSettingsTest, DistanceAttenuation) {
    struct Case {
        const char* name;
        double constant, linear, quadratic, scale;
        double distance, factor, tolerance;
    };
    const double unit = std::pow(10.0, 1.8700000047683716);  // about 74.13
    // Worked for distance 100: d is 100 / 74.13 = 1.349, the sum is 0.25 + 0.337 + 0.910 = 1.497,
    // and the factor 0.668. At 50 the sum is only 0.646, whose reciprocal would brighten the
    // light, so the cap gives 1.
    const Case cases[] = {
        {"defaults, near", 0.25, 0.25, 0.5, 1.8700000047683716, 50, 1.0, 0},
        {"defaults, one unit exactly", 0.25, 0.25, 0.5, 1.8700000047683716, unit, 1.0, 1e-15},
        {"defaults, 100", 0.25, 0.25, 0.5, 1.8700000047683716, 100, 0.668, 5e-4},
        {"defaults, 200", 0.25, 0.25, 0.5, 1.8700000047683716, 200, 0.219, 5e-4},
        {"defaults, two units", 0.25, 0.25, 0.5, 1.8700000047683716, 2 * unit, 1 / 2.75, 1e-12},
        {"all zero: no falloff", 0, 0, 0, 1.8700000047683716, 1000, 1.0, 0},
        {"constant 2", 2, 0, 0, 1.8700000047683716, 1, 0.5, 0},
        {"constant 2, far", 2, 0, 0, 1.8700000047683716, 1e6, 0.5, 0},
        // A unit of 10^-0.99, about 0.102: one scene unit is already nearly ten units.
        {"small distance scale", 0.25, 0.25, 0.5, -0.9900000095367432, 1,
         1 / (0.25 + 9.772 * (0.25 + 9.772 * 0.5)), 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings s;
        s.attenConstant = c.constant;
        s.attenLinear = c.linear;
        s.attenQuadratic = c.quadratic;
        s.distanceScale = c.scale;
        // A tolerance of 0 demands the exact value, used where the cap or a constant alone decides
        // the result.
        EXPECT_NEAR(c.factor, s.distanceAttenuation(c.distance), c.tolerance);
        // The two points lie c.distance apart along z, so both overloads must agree to the last
        // bit.
        EXPECT_EQ(s.distanceAttenuation(c.distance),
                  s.distanceAttenuation(Vec3(0, 0, 0), Vec3(0, 0, c.distance)));
    }
}

TEST(RenderSettingsTest, EqualOnlyWhenEverySettingIs) {
    const RenderSettings base;
    EXPECT_EQ(base, RenderSettings());
    // One entry per changed setting. An entry left unchanged would equal base and fail the loop,
    // so the array size and the assignments have to grow together.
    RenderSettings changed[11];
    changed[0].depthLimit = 1;
    changed[1].accelerated = false;
    changed[2].ambientLight = 0.5;
    changed[3].attenuate = false;
    changed[4].attenConstant = 0.5;
    changed[5].attenLinear = 0.5;
    changed[6].attenQuadratic = 0.25;
    changed[7].distanceScale = 2;
    changed[8].intensityScale = 2;
    changed[9].antialias = true;
    changed[10].jitter = true;
    for (const RenderSettings& c : changed) {
        EXPECT_NE(base, c);
        EXPECT_FALSE(base == c);
    }
}

TEST(TraceControlsTest, InterfaceDefaultsAndTheValueHandedOut) {
    TraceControls c;
    EXPECT_EQ(150, c.size);
    EXPECT_EQ(0, c.depthLimit());
    EXPECT_TRUE(c.bspEnabled);
    EXPECT_FALSE(c.antialias);
    EXPECT_FALSE(c.jitter);
    EXPECT_EQ(RenderSettings(), c.current());
    EXPECT_NEAR(0.668, c.distanceAttenuation(100), 5e-4);

    // Every value set here differs from its default, so a setting that current() failed to pass on
    // would break the equality below.
    c.depth = 3;
    c.bspEnabled = false;
    c.attenConstant = 0.5;
    c.attenLinear = 0.75;
    c.attenQuadratic = 1;
    c.ambientLight = 0.25;
    c.intensityScale = 4;
    c.distanceScale = 2.5;
    c.antialias = true;
    c.jitter = true;
    RenderSettings expected;
    expected.depthLimit = 3;
    expected.accelerated = false;
    expected.attenConstant = 0.5;
    expected.attenLinear = 0.75;
    expected.attenQuadratic = 1;
    expected.ambientLight = 0.25;
    expected.intensityScale = 4;
    expected.distanceScale = 2.5;
    expected.antialias = true;
    expected.jitter = true;
    EXPECT_EQ(expected, c.current());
    EXPECT_EQ(3, c.depthLimit());
    // At 300 the sum is about 0.5 + 0.71 + 0.90 = 2.11 and the factor 0.47, clear of the cap; the
    // default settings would give about 0.11.
    EXPECT_EQ(expected.distanceAttenuation(300), c.distanceAttenuation(300));
}

}  // namespace
