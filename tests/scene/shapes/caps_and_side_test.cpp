// Cylinders and cones: the combined test against the nearer of the disc and side tests, bit for
// bit, on seeded rays from outside, from the surface and from inside, and on grazing rays.
#include "scene/shapes/caps_and_side.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "scene/shapes/cone.h"
#include "scene/shapes/cylinder.h"
#include "support/seed.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameBits(const Vec3& a, const Vec3& b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

// Whatever a shape's tests take, so that one table holds cylinders and cones.
struct Tests {
    const SceneObject* object;
    std::function<bool(const Ray&, Intersection&)> combined;
    std::function<bool(const Ray&, Intersection&)> caps;
    std::function<bool(const Ray&, Intersection&)> side;
    /// A point of the shape's surface picked from two numbers in [0, 1).
    std::function<Vec3(double, double)> surface;
};

template <class Shape>
Tests testsOf(const Shape& s, std::function<Vec3(double, double)> surface) {
    return {&s, [&s](const Ray& r, Intersection& h) { return s.localIntersect(r, h); },
            [&s](const Ray& r, Intersection& h) { return s.intersectCaps(r, h); },
            [&s](const Ray& r, Intersection& h) { return s.intersectBody(r, h); },
            std::move(surface)};
}

// The rule spelt out: the disc's hit unless the side's is strictly nearer; a record that the
// side's hit replaces loses its own material.
void expectNearerOfBoth(const Tests& tests, const Ray& ray) {
    const Material own;
    Intersection caps, side, combined;
    caps.setMaterial(own);
    side.setMaterial(own);
    combined.setMaterial(own);
    const bool capHit = tests.caps(ray, caps);
    const bool sideHit = tests.side(ray, side);
    const bool hit = tests.combined(ray, combined);
    ASSERT_EQ(capHit || sideHit, hit);
    if (!hit) {
        return;
    }
    const bool sideWins = sideHit && (!capHit || side.t < caps.t);
    const Intersection& expected = sideWins ? side : caps;
    EXPECT_EQ(tests.object, combined.object);
    EXPECT_TRUE(sameBits(expected.t, combined.t)) << expected.t << " vs " << combined.t;
    EXPECT_TRUE(sameBits(expected.N, combined.N));
    EXPECT_EQ(!(sideWins && capHit), combined.material.has_value());
}

struct ShapeCase {
    const char* name;
    bool cone;
    double height, bottom, top;
    bool capped;
};

TEST(CapsAndSide, CombinedTestIsTheNearerOfDiscAndSideBitForBit) {
    const ShapeCase cases[] = {
        {"capped cylinder", false, 1, 1, 1, true},
        {"open cylinder", false, 1, 1, 1, false},
        {"default cone", true, 1, 1, 0, true},
        {"truncated cone", true, 1, 1, 0.25, true},
        {"widening open cone", true, 2, 0.3, 1.5, false},
        {"flat cone", true, 0.05, 1, 0.9, true},
    };
    const std::uint64_t seed = testing_support::testSeed(20261225);
    SCOPED_TRACE(testing_support::seedTrace(seed));
    Scene scene;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SceneObject> shape;
        Tests tests;
        if (c.cone) {
            auto cone = std::make_unique<Cone>(&scene, std::make_unique<Material>(), c.height,
                                               c.bottom, c.top, c.capped);
            const Cone& k = *cone;
            tests = testsOf(k, [&k](double a, double b) {
                const double z = b * k.height;
                const double r = k.bottomRadius + (k.topRadius - k.bottomRadius) * b;
                return Vec3(r * std::cos(6.283185307179586 * a),
                            r * std::sin(6.283185307179586 * a), z);
            });
            shape = std::move(cone);
        } else {
            auto cylinder = std::make_unique<Cylinder>(&scene, std::make_unique<Material>());
            cylinder->capped = c.capped;
            const Cylinder& k = *cylinder;
            tests = testsOf(k, [](double a, double b) {
                // A third of the points on a disc, the others on the side.
                if (b < 1.0 / 3) {
                    const double r = std::sqrt(3 * b);
                    return Vec3(r * std::cos(6.283185307179586 * a),
                                r * std::sin(6.283185307179586 * a), a < 0.5 ? 0.0 : 1.0);
                }
                return Vec3(std::cos(6.283185307179586 * a), std::sin(6.283185307179586 * a),
                            1.5 * b - 0.5);
            });
            shape = std::move(cylinder);
        }
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> box(-3, 3), unitInterval(0, 1);
        auto direction = [&] {
            Vec3 d;
            do {
                d = Vec3(box(rng), box(rng), box(rng));
            } while (lengthSquared(d) < 1e-6);
            return normalize(d);
        };
        for (int i = 0; i < 3000; ++i) {
            const int kind = i % 4;
            Vec3 origin;
            Vec3 d = direction();
            if (kind == 0) {
                // From anywhere around the shape.
                origin = Vec3(box(rng), box(rng), box(rng));
            } else if (kind == 1) {
                // From the surface, as a reflected or refracted ray starts.
                origin = tests.surface(unitInterval(rng), unitInterval(rng));
            } else if (kind == 2) {
                // From inside, near the axis.
                origin = Vec3(0.1 * box(rng), 0.1 * box(rng), 0.5 * c.height);
            } else {
                // Grazing: toward a surface point, nearly along the axis or across a rim.
                const Vec3 target = tests.surface(unitInterval(rng), unitInterval(rng));
                d = normalize(i % 8 == 3 ? Vec3(1e-7 * box(rng), 1e-7 * box(rng), 1)
                                         : Vec3(box(rng), box(rng), 1e-9 * box(rng)));
                origin = target - 2.5 * d;
            }
            SCOPED_TRACE("ray " + std::to_string(i));
            expectNearerOfBoth(tests, Ray(origin, d));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
