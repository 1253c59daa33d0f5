// Helpers shared by the shape tests: tables of local ray cases, transform matrices, and a
// seeded property check of convex shapes against an analytic inside test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "math/vec.h"
#include "scene/intersection.h"
#include "scene/ray.h"
#include "scene/scene_element.h"
#include "support/seed.h"

namespace shape_test {

/// One row of an edge-case table, checked against localIntersect. With tolerance 0 the
/// expected t and N are compared with EXPECT_DOUBLE_EQ, otherwise within the tolerance.
struct RayCase {
    const char* name;
    Vec3 origin;
    Vec3 direction;  ///< used as given: tables normalise with unit() where needed
    bool hit;
    double t;
    Vec3 N;
    double tolerance;

    RayCase(const char* name_, const Vec3& origin_, const Vec3& direction_, bool hit_,
            double t_ = 0, const Vec3& N_ = Vec3(), double tolerance_ = 0)
        : name(name_),
          origin(origin_),
          direction(direction_),
          hit(hit_),
          t(t_),
          N(N_),
          tolerance(tolerance_) {}
};

inline Vec3 unit(double x, double y, double z) { return normalize(Vec3(x, y, z)); }

inline void expectNear(double expected, double actual, double tolerance, const char* what) {
    if (tolerance == 0) {
        EXPECT_DOUBLE_EQ(expected, actual) << what;
    } else {
        EXPECT_NEAR(expected, actual, tolerance) << what;
    }
}

inline void expectVecNear(const Vec3& expected, const Vec3& actual, double tolerance,
                          const char* what) {
    for (int i = 0; i < 3; ++i) {
        expectNear(expected[i], actual[i], tolerance, what);
    }
}

/// Runs every case through shape.localIntersect on a fresh record.
inline void checkCases(const SceneObject& shape, const std::vector<RayCase>& cases) {
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Intersection rec;
        const bool hit = shape.localIntersect(Ray(c.origin, c.direction), rec);
        ASSERT_EQ(c.hit, hit);
        if (!hit) {
            continue;
        }
        EXPECT_EQ(&shape, rec.object);
        expectNear(c.t, rec.t, c.tolerance, "t");
        expectVecNear(c.N, rec.N, c.tolerance, "N");
        EXPECT_FALSE(rec.material.has_value());
    }
}

inline void expectBounds(const Bounds& b, const Vec3& lo, const Vec3& hi) {
    expectVecNear(lo, b.min, 0, "bounds.min");
    expectVecNear(hi, b.max, 0, "bounds.max");
}

// ---- transform matrices ----

inline Mat4 translation(double x, double y, double z) {
    return Mat4({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1});
}
inline Mat4 scaling(double x, double y, double z) {
    return Mat4({x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1});
}
inline Mat4 rotationZ(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return Mat4({c, -s, 0, 0}, {s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
}
inline Mat4 rotationX(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return Mat4({1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}, {0, 0, 0, 1});
}

// ---- property check of convex shapes ----

/// A convex solid described by a convex function that is negative inside, zero on the
/// surface and positive outside (not necessarily a true distance).
struct ConvexSolid {
    std::function<double(const Vec3&)> f;
    Vec3 boxMin, boxMax;  ///< a box around the solid
};

/// The seed of the shape property tests.
inline std::uint64_t propertySeed() { return testing_support::testSeed(20240611u); }

struct PropertyStats {
    int outsideHits = 0, outsideMisses = 0, insideHits = 0, ambiguous = 0;
};

namespace detail {

/// Minimiser of a convex function on [lo, hi] (golden-section search).
inline double minimise(const std::function<double(double)>& g, double lo, double hi) {
    const double r = (std::sqrt(5.0) - 1) / 2;
    double a = lo, b = hi;
    double c = b - r * (b - a), d = a + r * (b - a);
    double gc = g(c), gd = g(d);
    for (int i = 0; i < 200 && b - a > 1e-15 * (1 + std::fabs(a)); ++i) {
        if (gc < gd) {
            b = d;
            d = c;
            gd = gc;
            c = b - r * (b - a);
            gc = g(c);
        } else {
            a = c;
            c = d;
            gc = gd;
            d = a + r * (b - a);
            gd = g(d);
        }
    }
    return (a + b) / 2;
}

/// The zero of g between lo and hi, where g(lo) and g(hi) have opposite signs (bisection).
inline double zeroBetween(const std::function<double(double)>& g, double lo, double hi) {
    const bool loPositive = g(lo) > 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        if (mid == lo || mid == hi) {
            break;
        }
        if ((g(mid) > 0) == loPositive) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2;
}

}  // namespace detail

/// Sweeps `count` random rays and compares the shape's local test with the solid:
/// - rays from outside hit exactly when they pass through the inside, at its entry point,
///   with a unit normal that does not face along the ray;
/// - from the entry point the ray continues to the exit point; from the exit point it, and
///   a ray from the entry point in any direction leaving the surface outward, hits nothing;
/// - rays from inside always hit, at the exit point.
/// Rays that come within `margin` of grazing the surface are counted as ambiguous and skipped.
inline PropertyStats checkConvexShape(const SceneObject& shape, const ConvexSolid& solid,
                                      std::uint64_t seed, int count) {
    SCOPED_TRACE("property " + testing_support::seedTrace(seed));
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    auto randomUnit = [&] {
        Vec3 v;
        do {
            v = Vec3(gauss(rng), gauss(rng), gauss(rng));
        } while (lengthSquared(v) < 1e-12);
        return normalize(v);
    };
    const Vec3 centre = 0.5 * (solid.boxMin + solid.boxMax);
    const Vec3 extent = solid.boxMax - solid.boxMin;
    const double radius = 0.5 * length(extent);
    auto inBox = [&](double grow) {
        Vec3 p;
        for (int a = 0; a < 3; ++a) {
            p[a] = solid.boxMin[a] - grow * extent[a] + (1 + 2 * grow) * extent[a] * uniform(rng);
        }
        return p;
    };
    const double margin = 1e-6;
    const double tolerance = 1e-8;
    PropertyStats stats;

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("ray " + std::to_string(i));
        // A ray from outside, aimed at a random point near the solid.
        const Vec3 O = centre + (3 * radius) * randomUnit();
        const Vec3 d = normalize(inBox(0.2) - O);
        const double tEnd = 8 * radius;
        auto g = [&](double t) { return solid.f(O + t * d); };
        const double tMid = detail::minimise(g, 0, tEnd);
        const double gMin = g(tMid);
        Intersection rec;
        const bool hit = shape.localIntersect(Ray(O, d), rec);
        if (std::fabs(gMin) <= margin) {
            ++stats.ambiguous;
            continue;
        }
        if (gMin > 0) {
            ++stats.outsideMisses;
            EXPECT_FALSE(hit) << "origin " << O.x << " " << O.y << " " << O.z << " dir " << d.x
                              << " " << d.y << " " << d.z << " t " << rec.t;
            continue;
        }
        ++stats.outsideHits;
        const double tIn = detail::zeroBetween(g, 0, tMid);
        const double tOut = detail::zeroBetween(g, tMid, tEnd);
        if (!hit) {
            ADD_FAILURE() << "missed: origin " << O.x << " " << O.y << " " << O.z << " dir " << d.x
                          << " " << d.y << " " << d.z << " entry " << tIn;
            continue;
        }
        EXPECT_EQ(&shape, rec.object);
        EXPECT_NEAR(tIn, rec.t, tolerance);
        const Vec3 Q = O + rec.t * d;
        EXPECT_NEAR(0, solid.f(Q), tolerance);
        EXPECT_NEAR(1, length(rec.N), 1e-12);
        EXPECT_LE(dot(rec.N, d), 1e-12) << "entry normal faces along the ray";

        // Onwards from the entry point: the exit point.
        if (tOut - tIn > 1e-3) {
            Intersection through;
            const bool throughHit = shape.localIntersect(Ray(Q, d), through);
            EXPECT_TRUE(throughHit) << "no exit from the entry point";
            if (throughHit) {
                EXPECT_NEAR(tOut - tIn, through.t, tolerance);
                // Leaving through the exit point: nothing more.
                const Vec3 E = Q + through.t * d;
                Intersection after;
                EXPECT_FALSE(shape.localIntersect(Ray(E, d), after)) << "re-hit at t " << after.t;
            }
        }
        // Leaving the entry point outward, in any direction on the normal's side.
        for (int k = 0; k < 4; ++k) {
            const Vec3 out = normalize(rec.N + 0.9 * randomUnit());
            Intersection again;
            EXPECT_FALSE(shape.localIntersect(Ray(Q, out), again))
                << "re-hit at t " << again.t << " leaving along " << out.x << " " << out.y << " "
                << out.z;
        }

        // A ray from inside: always a hit, at the exit point.
        Vec3 inside;
        int tries = 0;
        do {
            inside = inBox(0);
        } while (solid.f(inside) > -1e-3 && ++tries < 1000);
        if (tries < 1000) {
            const Vec3 dir = randomUnit();
            auto h = [&](double t) { return solid.f(inside + t * dir); };
            const double exitT = detail::zeroBetween(h, 0, tEnd);
            Intersection fromInside;
            EXPECT_TRUE(shape.localIntersect(Ray(inside, dir), fromInside)) << "from inside";
            EXPECT_NEAR(exitT, fromInside.t, tolerance);
            ++stats.insideHits;
        }
    }
    return stats;
}

}  // namespace shape_test
