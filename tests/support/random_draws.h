// Random numbers, points and directions for the property tests of the hit searches, drawn
// from one seeded generator so that a seed replays the very same scene and rays.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "math/vec.h"
#include "scene/accel/node_test.h"
#include "scene/ray.h"

namespace testing_support {

class RandomDraws {
public:
    explicit RandomDraws(unsigned seed) : rng(seed) {}

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    /// A point of the cube of half-side extent about the origin.
    Vec3 point(double extent) {
        return {uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)};
    }
    /// A unit direction, uniform over the sphere.
    Vec3 direction() {
        for (;;) {
            const Vec3 d = point(1);
            if (lengthSquared(d) > 1e-4 && lengthSquared(d) <= 1) {
                return normalize(d);
            }
        }
    }

    std::mt19937 rng;
};

/// The ray's origin and direction to the last bit, for failure messages.
inline std::string describeRay(const Ray& ray) {
    std::ostringstream out;
    out.precision(17);
    out << "from (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z << ") along ("
        << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z << ")";
    return out.str();
}

/// The name of a node-test path in the names of parameterised tests.
inline std::string nodeTestPathName(const ::testing::TestParamInfo<accel::NodeTestPath>& path) {
    switch (path.param) {
        case accel::NodeTestPath::Avx2:
            return "Avx2";
        case accel::NodeTestPath::Sse2:
            return "Sse2";
        default:
            return "Portable";
    }
}

}  // namespace testing_support
