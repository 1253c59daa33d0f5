// Tests of the element family: the world-space ray test, world boxes and material ownership.
#include "scene/scene_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "scene/shapes/sphere.h"
#include "support/assertions.h"
#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/seed.h"
#include "support/test_shapes.h"

namespace {

using testing_support::rotation;
using testing_support::scaling;
using testing_support::TestCube;
using testing_support::translation;

using testing_support::expectNear;

/// A unit sphere placed under its own node.
struct PlacedSphere {
    // Declared before the sphere, so it is destroyed after it: the sphere is given a node made
    // from this root.
    Transform root;
    Sphere sphere{nullptr, std::make_unique<Material>()};
    explicit PlacedSphere(const Mat4& local) { sphere.setTransform(root.makeChild(local)); }
};

// Checks the way back from local to world space. The local ray has a unit direction, so a local
// parameter is divided by the length the mapped direction had before normalizing, and the normal
// goes through the normal matrix and is made unit length again.
TEST(GeometryTest, WorldTestMapsParameterAndNormalBack) {
    struct Case {
        const char* name;
        Mat4 local;
        Ray ray;
        double t;
        Vec3 point, normal;
    };
    // Each expected point lies on the world ray at the expected t. In the rotated case, for
    // example, the ray starts at y = -5 and meets the moved unit sphere at y = -1, so t is 4.
    const Case cases[] = {
        // Local origin (0, 0, 5), local direction (0, 0, -1), len 0.5: local t 4, world t 8.
        {"uniform scale 2 and translation",
         translation({0, 0, -10}) * scaling({2, 2, 2}),
         Ray({0, 0, 0}, {0, 0, -1}),
         8,
         {0, 0, -8},
         {0, 0, 1}},
        // The same sphere with a direction of length 2: t is in units of that direction.
        {"direction of length 2",
         translation({0, 0, -10}) * scaling({2, 2, 2}),
         Ray({0, 0, 0}, {0, 0, -2}),
         4,
         {0, 0, -8},
         {0, 0, 1}},
        // Local hit (0.6, 0.8, 0) with local normal (0.6, 0.8, 0): the normal matrix
        // diag(0.5, 1, 1) gives (0.3, 0.8, 0), not the scaled (1.2, 0.8, 0).
        {"non-uniform scale",
         scaling({2, 1, 1}),
         Ray({1.2, 5, 0}, {0, -1, 0}),
         4.2,
         {1.2, 0.8, 0},
         normalize({0.3, 0.8, 0})},
        {"rotated and moved",
         translation({3, 0, 0}) * rotation({0, 0, 1}, 90),
         Ray({3, -5, 0}, {0, 1, 0}),
         4,
         {3, -1, 0},
         {0, -1, 0}},
        {"starting inside leaves through the far side",
         scaling({1, 1, 3}),
         Ray({0, 0, 0}, {0, 0, 1}),
         3,
         {0, 0, 3},
         {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacedSphere placed(c.local);
        // A fresh record for each case, so that nothing left by an earlier hit can satisfy the
        // checks.
        Intersection hit;
        ASSERT_TRUE(placed.sphere.intersect(c.ray, hit));
        EXPECT_EQ(&placed.sphere, hit.object);
        EXPECT_NEAR(c.t, hit.t, 1e-12);
        // The point is computed from the world ray, so a t left in local units would miss the
        // expected place.
        expectNear(c.point, c.ray.at(hit.t));
        // The last case starts at the centre and still expects (0, 0, 1), along the ray: normals
        // point out of the surface and are not turned to face the ray.
        expectNear(c.normal, hit.N);
        // The normal matrix does not keep lengths: (0.3, 0.8, 0) is only about 0.854 long before
        // it is normalized.
        EXPECT_NEAR(1.0, length(hit.N), 1e-15);
    }
}

// The sphere has world radius 2 about (0, 0, -10), so the offsets 2.01 and 1.99 lie just either
// side of its silhouette; in local space they are 1.005 and 0.995.
TEST(GeometryTest, WorldTestMisses) {
    PlacedSphere placed(translation({0, 0, -10}) * scaling({2, 2, 2}));
    Intersection hit;
    EXPECT_FALSE(placed.sphere.intersect(Ray({0, 0, 0}, {0, 0, 1}), hit)) << "behind";
    EXPECT_FALSE(placed.sphere.intersect(Ray({0, 2.01, 0}, {0, 0, -1}), hit)) << "beside";
    EXPECT_TRUE(placed.sphere.intersect(Ray({0, 1.99, 0}, {0, 0, -1}), hit)) << "just inside";
}

TEST(GeometryTest, RayLeavingTheSurfaceOutwardNeverHitsItAgain) {
    // Property over random ellipsoids: from a hit on the far side, continuing along the same
    // direction finds nothing, although the new ray starts exactly on the surface.
    const auto seed = testing_support::testSeed(20240611);
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    // Semi-axes from 0.05 to 20 allow ratios of up to 400 between the axes, which makes the length
    // of the mapped direction vary widely.
    std::uniform_real_distribution<double> size(0.05, 20);
    int checked = 0;
    for (int n = 0; n < 2000; ++n) {
        const Mat4 local = translation({10 * u(rng), 10 * u(rng), 10 * u(rng)}) *
                           rotation(normalize({u(rng), u(rng), u(rng)}), 180 * u(rng)) *
                           scaling({size(rng), size(rng), size(rng)});
        PlacedSphere placed(local);
        // Each local coordinate is at most 0.5 in size, so the point is at most sqrt(0.75), about
        // 0.87, from the local centre and thus inside the unit sphere.
        const Vec3 target = transformPoint(local, {0.5 * u(rng), 0.5 * u(rng), 0.5 * u(rng)});
        // No two points of the ellipsoid are more than 40 apart, so an origin 200 from an inside
        // point is always outside and the first hit is an entry.
        const Vec3 origin = target + 200.0 * normalize({u(rng), u(rng), u(rng)});
        const Ray ray(origin, normalize(target - origin));
        Intersection hit;
        ASSERT_TRUE(placed.sphere.intersect(ray, hit)) << "aimed at an inside point";
        // Through the object to the exit point, then onward.
        const Ray inside(ray.at(hit.t), ray.direction);
        ASSERT_TRUE(placed.sphere.intersect(inside, hit)) << "the entry point leads inside";
        // Starts at the computed exit point, which rounding may leave slightly inside or outside
        // the true surface; the minimum distance for a hit has to absorb that.
        const Ray leaving(inside.at(hit.t), ray.direction);
        EXPECT_FALSE(placed.sphere.intersect(leaving, hit)) << "case " << n;
        ++checked;
    }
    EXPECT_EQ(2000, checked);
}

/// Geometry with every default of the base.
class BareGeometry : public Geometry {
public:
    using Geometry::Geometry;
};

TEST(GeometryTest, BaseDefaults) {
    Transform root;
    BareGeometry g;
    // A translation alone keeps the expected world corners exact, so they can be compared without
    // a tolerance.
    g.setTransform(root.makeChild(translation({1, 2, 3})));
    Intersection hit;
    EXPECT_FALSE(g.localIntersect(Ray({0, 0, 0}, {0, 0, 1}), hit));
    EXPECT_FALSE(g.intersect(Ray({0, 0, 0}, {0, 0, 1}), hit));
    // The box still reads as zero corners here, so callers must ask hasLocalBounds() before
    // treating it as the object's extent.
    EXPECT_FALSE(g.hasLocalBounds());
    EXPECT_EQ(Vec3(), g.localBounds().min);
    EXPECT_EQ(Vec3(), g.localBounds().max);
    // A zero local box becomes a point at the image of the local origin.
    EXPECT_EQ(Vec3(1, 2, 3), g.worldBounds().min);
    EXPECT_EQ(Vec3(1, 2, 3), g.worldBounds().max);
}

TEST(GeometryTest, WorldBoxesEncloseTheTransformedLocalBox) {
    struct Case {
        const char* name;
        Mat4 local;
        Vec3 min, max;
    };
    // Half the width of a unit square turned by 45 degrees: 0.5 * cos 45 + 0.5 * sin 45, about
    // 0.707.
    const double h = std::sqrt(2.0) / 2;
    // A negative scale swaps the corners: z = -2 with a scale of -6 runs from 1 down to -5, and
    // the box must still have its smaller value in min. In the last case the scale acts after the
    // rotation, so it stretches the already widened y extent to 2h.
    const Case cases[] = {
        {"identity", Mat4(), {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}},
        {"45 degrees about z", rotation({0, 0, 1}, 45), {-h, -h, -0.5}, {h, h, 0.5}},
        {"scaled and moved",
         translation({10, 0, -2}) * scaling({2, 4, -6}),
         {9, -2, -5},
         {11, 2, 1}},
        {"rotated under a scale",
         scaling({1, 2, 1}) * rotation({0, 0, 1}, 45),
         {-h, -2 * h, -0.5},
         {h, 2 * h, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform root;
        TestCube cube(nullptr, std::make_unique<Material>());
        cube.setTransform(root.makeChild(c.local));
        expectNear(c.min, cube.worldBounds().min);
        expectNear(c.max, cube.worldBounds().max);
    }
}

/// A shape whose local box is whatever the test sets.
struct BoxedShape : Geometry {
    Bounds box;
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override { return box; }
};

/// The world box as the eight transformed corners fold it, for any matrix.
Bounds cornerFold(const Mat4& m, const Bounds& b) {
    Vec3 lo, hi;
    for (int c = 0; c < 8; ++c) {
        const Vec4 corner((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y,
                          (c & 4) ? b.max.z : b.min.z, 1.0);
        const Vec3 w = (m * corner).xyz();
        if (c == 0) {
            lo = hi = w;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], w[a]);
            hi[a] = std::max(hi[a], w[a]);
        }
    }
    return Bounds(lo, hi);
}

// The same bits, or both not a number: which of two such operands a sum passes on, and so the
// sign of the result, depends on how the compiler ordered it.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Under the identity the world box is the corners' fold bit for bit: zeros of either sign,
// boxes turned inside out, infinite and not-a-number sides, and random boxes.
TEST(GeometryTest, WorldBoxesUnderTheIdentityAreTheCornersFold) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {0.0, -0.0, 1.0, -2.5, 1e-310, -1e300, inf, -inf, nan};
    const std::uint64_t seed = testing_support::testSeed(20270103);
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    std::uniform_int_distribution<int> pick(0, 8);
    std::uniform_real_distribution<double> any(-10, 10);
    Transform root;
    BoxedShape shape;
    shape.setTransform(&root);
    for (int i = 0; i < 20000; ++i) {
        for (int a = 0; a < 3; ++a) {
            shape.box.min[a] = i % 2 ? any(random) : special[pick(random)];
            shape.box.max[a] = i % 3 ? any(random) : special[pick(random)];
        }
        const Bounds expected = cornerFold(root.matrix, shape.box);
        const Bounds got = shape.worldBounds();
        for (int a = 0; a < 3; ++a) {
            ASSERT_TRUE(sameBits(got.min[a], expected.min[a]) &&
                        sameBits(got.max[a], expected.max[a]))
                << "case " << i << " axis " << a << ": " << shape.box.min[a] << " to "
                << shape.box.max[a];
        }
    }
}

/// A material that counts its own destruction.
struct CountedMaterial : Material {
    // Points at the test's counter, which must outlive each material that refers to it.
    int* destroyed;
    explicit CountedMaterial(int* counter) : destroyed(counter) {}
    // The owner holds a pointer to the base class, so this runs only because the base destructor
    // is virtual.
    ~CountedMaterial() override { ++*destroyed; }
};

TEST(MaterialSceneObjectTest, OwnsItsMaterial) {
    int destroyed = 0;
    {
        auto owned = std::make_unique<CountedMaterial>(&destroyed);
        owned->diffuse = Vec3(0.25, 0.5, 0.75);
        // Taken before the move, which leaves the unique pointer empty. The address comparison
        // below then shows that the object holds this very material and not a copy.
        const Material* raw = owned.get();
        Sphere sphere(nullptr, std::move(owned));
        EXPECT_EQ(raw, &sphere.getMaterial());
        EXPECT_EQ(Vec3(0.25, 0.5, 0.75), sphere.getMaterial().diffuse);

        // Both materials share one counter: it reads 1 once the first is replaced and 2 after the
        // block ends and the sphere goes.
        sphere.setMaterial(std::make_unique<CountedMaterial>(&destroyed));
        EXPECT_EQ(1, destroyed) << "replacing releases the old material";
        EXPECT_EQ(Vec3(), sphere.getMaterial().diffuse);
    }
    EXPECT_EQ(2, destroyed) << "the object releases its material with itself";
}

}  // namespace
