// Tests of the world-to-local mapping of rays against its plain formula, bit for bit: every
// query path and every picture depends on these exact values.
#include "scene/mapped_ray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/seed.h"

namespace {

using testing_support::rotation;
using testing_support::scaling;
using testing_support::seedTrace;
using testing_support::testSeed;
using testing_support::translation;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameBits(const Vec3& expected, const Vec3& actual) {
    EXPECT_TRUE(sameBits(expected.x, actual.x)) << expected.x << " " << actual.x;
    EXPECT_TRUE(sameBits(expected.y, actual.y)) << expected.y << " " << actual.y;
    EXPECT_TRUE(sameBits(expected.z, actual.z)) << expected.z << " " << actual.z;
}

/// A component of a test ray: mostly random, sometimes one of the values that expose a change
/// in the order of operations or in the handling of zeros.
double component(std::mt19937_64& gen) {
    static const double special[] = {0.0, -0.0, 1.0, -1.0, 1e-300, 3e12, 1.0 / 3};
    std::uniform_real_distribution<double> u(-10, 10);
    return gen() % 5 == 0 ? special[gen() % 7] : u(gen);
}

TEST(MappedRayTest, MappingIsThePlainFormulaToTheBit) {
    struct Case {
        const char* name;
        Mat4 local;
    };
    const Case cases[] = {
        {"identity", Mat4()},
        {"translation", translation({1.5, -2.25, 1.0 / 7})},
        {"rotation and scale", rotation({0, 1, 0}, 37) * scaling({1.6, 0.3, 2.2})},
        {"everything",
         translation({-4.5, 0.8, 2.1}) * rotation({0.6, 0, 0.8}, -113) * scaling({1e-3, 7, 1e4})},
    };
    const std::uint64_t seed = testSeed(811);
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 gen(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform root;
        const Transform* node = root.makeChild(c.local);
        for (int n = 0; n < 2000; ++n) {
            const Ray ray({component(gen), component(gen), component(gen)},
                          {component(gen), component(gen), component(gen)});
            const Vec3 o = transformPoint(node->inverse, ray.origin);
            const Vec3 e = transformPoint(node->inverse, ray.origin + ray.direction);
            Vec3 d = e - o;
            const double len = length(d);
            d /= len;
            const MappedRay mapped = MappedRay::map(*node, ray);
            expectSameBits(o, mapped.ray.origin);
            expectSameBits(d, mapped.ray.direction);
            EXPECT_TRUE(sameBits(len, mapped.length));
            EXPECT_EQ(node, mapped.node);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

}  // namespace
