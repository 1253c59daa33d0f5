// Tests of the scene container: preparation, the nearest-hit query, its tie-breaks and paths.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "scene/accel/build_hit_search.h"
#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/seed.h"
#include "support/test_shapes.h"

namespace {

using testing_support::batchSettings;
using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::rotation;
using testing_support::scaling;
using testing_support::SceneBuilder;
using testing_support::ScriptedSurface;
using testing_support::TestCube;
using testing_support::translation;

/// An unbounded surface in the local plane z = level, hit from either side.
ScriptedSurface::Test planeAt(double level) {
    // The level is captured by value, so the returned test stays valid after planeAt has returned.
    return [level](const Ray& ray, Intersection& hit) {
        // A ray parallel to the plane has no single crossing, and the division below would give an
        // infinity or not a number.
        if (ray.direction.z == 0) {
            return false;
        }
        // Solves origin.z + t * direction.z = level. From z = 5 along -z with level 1 this gives
        // (1 - 5) / -1 = 4, which is exact in floating point.
        const double t = (level - ray.origin.z) / ray.direction.z;
        // A crossing behind the origin or within SurfaceEpsilon of it is refused before the record
        // is touched, so a miss leaves hit as it was.
        if (t <= SurfaceEpsilon) {
            return false;
        }
        hit.t = t;
        // The normal is +z whichever side the ray comes from; it is not turned towards the ray.
        hit.N = Vec3(0, 0, 1);
        return true;
    };
}

/// An unbounded object that is never hit, as a mesh is.
ScriptedSurface::Test never() {
    // Passed to add without a Bounds argument, this makes an object that preparation files as
    // unbounded, and it never writes to the record.
    return [](const Ray&, Intersection&) { return false; };
}

TEST(SceneTest, EmptySceneHitsNothing) {
    Scene scene;
    // The builder is handed in by the caller, and it has to yield a usable search even when there
    // is nothing to put in it, as the assertion on hitSearch below demands.
    scene.prepareScene(accel::buildHitSearch);
    EXPECT_EQ(Vec3(), scene.sceneBounds.min);
    EXPECT_EQ(Vec3(), scene.sceneBounds.max);
    ASSERT_TRUE(scene.hitSearch);
    Intersection hit;
    EXPECT_FALSE(scene.intersect(Ray({0, 0, 0}, {0, 0, -1}), hit, batchSettings()));
    // With both corners at zero the scene box is the single point at the origin, and this ray runs
    // straight through it. Passing the box must not count as hitting something.
    EXPECT_FALSE(scene.intersect(Ray({0, 0, 5}, {0, 0, -1}), hit, batchSettings()))
        << "through the zero box";
    EXPECT_FALSE(scene.intersectWithLoop(Ray({0, 0, 5}, {0, 0, -1}), hit));
}

TEST(SceneTest, OnlyUnboundedObjects) {
    SceneBuilder b;
    b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), never());
    // The translation gives the object a place but no extent, so it must still not enlarge the
    // scene box.
    b.add<ScriptedSurface>(translation({5, 5, 5}), MaterialRecipe(), never());
    const Scene& scene = b.prepared();
    EXPECT_EQ(2u, scene.unboundedObjects.size());
    // Here the two lists match, because both surfaces have a hit test to run even though it always
    // fails.
    EXPECT_EQ(scene.unboundedObjects, scene.testedUnboundedObjects) << "shapes can be hit";
    EXPECT_TRUE(scene.boundedObjects.empty());
    EXPECT_EQ(Vec3(), scene.sceneBounds.min);
    EXPECT_EQ(Vec3(), scene.sceneBounds.max);
    Intersection hit;
    EXPECT_FALSE(scene.intersect(Ray({0, 0, 5}, {0, 0, -1}), hit, batchSettings()));
}

TEST(SceneTest, PreparationSortsObjectsAndBoundsThem) {
    SceneBuilder b;
    // Bounded and unbounded objects are added alternately, so the checks below also show that each
    // list keeps the order of addition. The tie-breaks rely on that order.
    const Geometry* s1 = &b.sphere({-3, 0, 0}, 1, MaterialRecipe());
    const Geometry* u1 = &b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), never());
    const Geometry* s2 = &b.sphere({4, 1, -2}, 2, MaterialRecipe());
    const Geometry* u2 = &b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), never());
    const Geometry* q = &b.square(translation({0, 9, 0}), MaterialRecipe());
    const Scene& scene = b.prepared();
    EXPECT_EQ((std::vector<const Geometry*>{s1, s2, q}), scene.boundedObjects);
    EXPECT_EQ((std::vector<const Geometry*>{u1, u2}), scene.unboundedObjects);
    // The first sphere spans -4 to -2 in x and -1 to 1 in y and z; the second spans 2 to 6, -1 to
    // 3 and -4 to 0. The square reaches y = 9.5, half a unit above its centre. The unbounded
    // objects add nothing.
    EXPECT_EQ(Vec3(-4, -1, -4), scene.sceneBounds.min);
    EXPECT_EQ(Vec3(6, 9.5, 1), scene.sceneBounds.max);
    // The clip box is the scene box grown by SurfaceEpsilon on each side. The comparison is exact,
    // so preparation must do the same arithmetic as this line.
    EXPECT_EQ(scene.sceneBounds.min - Vec3(1, 1, 1) * SurfaceEpsilon, scene.clipBounds.min);
    EXPECT_EQ(scene.sceneBounds.max + Vec3(1, 1, 1) * SurfaceEpsilon, scene.clipBounds.max);
}

TEST(SceneTest, SceneBoxStartsFromTheFirstBoundedObject) {
    // Far from the origin: the box must not include the initial zero corners.
    SceneBuilder b;
    b.sphere({10, 10, 10}, 1, MaterialRecipe());
    b.sphere({20, 12, 11}, 1, MaterialRecipe());
    const Scene& scene = b.prepared();
    // Growing the box from zero corners would give a minimum of (0, 0, 0) here. The right corners
    // are 10 - 1 = 9 in each axis, and 20 + 1, 12 + 1 and 11 + 1.
    EXPECT_EQ(Vec3(9, 9, 9), scene.sceneBounds.min);
    EXPECT_EQ(Vec3(21, 13, 12), scene.sceneBounds.max);
}

TEST(SceneTest, TieBreaks) {
    // Every candidate below is hit by the ray from (0, 0, 5) along -z at exactly t = 4.
    enum Kind { Unbounded, Bounded };
    struct Case {
        const char* name;
        Kind first, second;
        int winner;  // index in objects order
    };
    const Case cases[] = {
        {"two unbounded: the earlier", Unbounded, Unbounded, 0},
        {"two bounded: the earlier", Bounded, Bounded, 0},
        {"unbounded before bounded, added first", Unbounded, Bounded, 0},
        {"unbounded before bounded, added last", Bounded, Unbounded, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both paths must settle ties alike, otherwise turning the hierarchy on or off could
        // change which object is reported.
        for (bool accelerated : {true, false}) {
            SCOPED_TRACE(accelerated ? "hierarchy" : "loop");
            SceneBuilder b;
            const Geometry* objects[2];
            const Kind kinds[2] = {c.first, c.second};
            // Objects are added in case order, so the index k is also the position that winner
            // refers to.
            for (int k = 0; k < 2; ++k) {
                if (kinds[k] == Bounded) {
                    // The unit sphere's top is at z = 1, the same height as the plane in the other
                    // branch, so either kind is met at 5 - 1 = 4.
                    objects[k] = &b.sphere({0, 0, 0}, 1, MaterialRecipe());
                } else {
                    objects[k] = &b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), planeAt(1));
                }
            }
            const Scene& scene = b.prepared();
            const Ray ray({0, 0, 5}, {0, 0, -1});
            Intersection hit;
            ASSERT_TRUE(accelerated ? scene.intersectWithHierarchy(ray, hit)
                                    : scene.intersectWithLoop(ray, hit));
            // Compared exactly, since the case only tests a tie if both candidates give the very
            // same t.
            EXPECT_EQ(4.0, hit.t);
            // In the last case the unbounded object wins although it was added second: kind is
            // decided first, and order only settles ties within a kind.
            EXPECT_EQ(objects[c.winner], hit.object);
        }
    }
}

TEST(SceneTest, RecordIsWrittenOnlyOnAHit) {
    SceneBuilder b;
    const Geometry* sphere = &b.sphere({0, 0, 0}, 1, MaterialRecipe());
    const Scene& scene = b.prepared();
    Material marker;
    marker.diffuse = Vec3(0.25, 0.5, 1);

    Intersection hit;
    // The record is filled with values no query would produce here, so any write during the miss
    // below would show.
    hit.object = static_cast<const SceneObject*>(sphere);
    hit.t = -7;
    hit.N = Vec3(9, 9, 9);
    hit.setMaterial(marker);
    // The ray starts above the sphere and points away from it, so the query fails and the object's
    // fields must stay as set.
    EXPECT_FALSE(scene.intersect(Ray({0, 0, 5}, {0, 0, 1}), hit, batchSettings()));
    EXPECT_EQ(-7.0, hit.t);
    EXPECT_EQ(Vec3(9, 9, 9), hit.N);
    ASSERT_TRUE(hit.material.has_value());
    EXPECT_EQ(marker.diffuse, hit.material->diffuse);

    // A stale record with a smaller t than any hit does not hide the hit, and its material
    // does not survive it.
    ASSERT_TRUE(scene.intersect(Ray({0, 0, 5}, {0, 0, -1}), hit, batchSettings()));
    // The stale t of -7 is below 4. A query that used the incoming t as its limit would reject
    // this hit, so the search has to start afresh.
    EXPECT_EQ(4.0, hit.t);
    EXPECT_EQ(Vec3(0, 0, 1), hit.N);
    EXPECT_FALSE(hit.material.has_value());
}

TEST(SceneTest, NearerObjectDropsAFartherHitsOwnMaterial) {
    // A face with a material of its own for each hit, behind a plain sphere and tested first.
    for (bool accelerated : {true, false}) {
        SCOPED_TRACE(accelerated ? "hierarchy" : "loop");
        SceneBuilder b;
        Material blended;
        blended.emissive = Vec3(1, 0, 1);
        const auto face = [blended](const Ray& ray, Intersection& hit) {
            // The plane test itself is unbounded; only the box given to add below marks the object
            // as bounded.
            if (!planeAt(0)(ray, hit)) {
                return false;
            }
            // The material goes into the hit record, not the object, so whoever accepts a nearer
            // hit later must clear it.
            hit.setMaterial(blended);
            return true;
        };
        b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), face,
                               Bounds({-1, -1, -SurfaceEpsilon}, {1, 1, SurfaceEpsilon}));
        // Seen from z = 10 the sphere's top at z = 4 is met at t = 6, ahead of the face at t = 10.
        const Geometry* sphere = &b.sphere({0, 0, 3}, 1, MaterialRecipe().emissive({0, 1, 0}));
        const Scene& scene = b.prepared();
        Intersection hit;
        const Ray ray({0, 0, 10}, {0, 0, -1});
        ASSERT_TRUE(accelerated ? scene.intersectWithHierarchy(ray, hit)
                                : scene.intersectWithLoop(ray, hit));
        EXPECT_EQ(sphere, hit.object);
        EXPECT_FALSE(hit.material.has_value());
        // With no material in the record, getMaterial falls back to that of the object hit, here
        // the sphere's green emission.
        EXPECT_EQ(Vec3(0, 1, 0), hit.getMaterial().emissive);

        // Without the sphere in the way the face's own material comes through.
        const Ray beside({0.9, 0.9, 10}, {0, 0, -1});
        // At (0.9, 0.9) the squared distance from the axis is 1.62, more than the sphere's radius
        // squared of 1, yet the ray is still inside the face's box of -1 to 1.
        ASSERT_TRUE(accelerated ? scene.intersectWithHierarchy(beside, hit)
                                : scene.intersectWithLoop(beside, hit));
        ASSERT_TRUE(hit.material.has_value());
        EXPECT_EQ(Vec3(1, 0, 1), hit.getMaterial().emissive);
    }
}

TEST(SceneTest, RayStartingOnASurfaceDoesNotFindIt) {
    SceneBuilder b;
    b.sphere({0, 0, 0}, 2, MaterialRecipe());
    b.square(translation({0, 0, -5}) * scaling({4, 4, 1}), MaterialRecipe());
    const Scene& scene = b.prepared();
    Intersection hit;
    ASSERT_TRUE(scene.intersect(Ray({0, 0, 10}, {0, 0, -1}), hit, batchSettings()));
    const Vec3 onSphere = Ray({0, 0, 10}, {0, 0, -1}).at(hit.t);
    // The start is the sphere's top at (0, 0, 2), and a ray leaving it outward has only its own
    // starting point on the sphere, which must be dropped.
    EXPECT_FALSE(scene.intersect(Ray(onSphere, normalize({1, 1, 1})), hit, batchSettings()))
        << "leaving outward";
    // From z = 2 the far side at z = -2 is 4 away, nearer than the square at z = -5, which is 7
    // away.
    ASSERT_TRUE(scene.intersect(Ray(onSphere, {0, 0, -1}), hit, batchSettings()))
        << "into the sphere";
    EXPECT_NEAR(4, hit.t, 1e-12) << "the far side, not the starting point";
    EXPECT_FALSE(scene.intersect(Ray({1, 1, -5}, normalize({0, 1, -1})), hit, batchSettings()))
        << "leaving the square";
}

TEST(SceneTest, SettingChoosesThePath) {
    // An object whose box lies elsewhere than its surface: only the plain loop finds it, so
    // the answer tells which path the query took.
    const auto build = [](SceneBuilder& b) {
        // The surface crosses the ray at z = 0, but the declared box sits near (100, 100, 100), so
        // a search that culls by boxes never runs this test.
        b.add<ScriptedSurface>(Mat4(), MaterialRecipe(), planeAt(0),
                               Bounds({100, 100, 100}, {101, 101, 101}));
    };
    SceneBuilder b;
    build(b);
    const Scene& scene = b.prepared();
    const Ray ray({0, 0, 5}, {0, 0, -1});
    Intersection hit;
    EXPECT_FALSE(scene.intersect(ray, hit, batchSettings())) << "batch mode uses the hierarchy";
    RenderSettings settings;
    EXPECT_FALSE(scene.intersect(ray, hit, settings)) << "hierarchy on by default";
    settings.accelerated = false;
    EXPECT_TRUE(scene.intersect(ray, hit, settings)) << "loop when switched off";
    // Switching back on the same prepared scene shows that the path is chosen for each query, not
    // fixed at preparation.
    settings.accelerated = true;
    EXPECT_FALSE(scene.intersect(ray, hit, settings));
}

/// Every pixel ray of a camera, in the order the engine traces them.
template <typename F>
void forEachPixelRay(const Camera& camera, int width, int height, F f) {
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            Ray ray;
            // The casts avoid integer division. Coordinates run from 0 up to but not including 1;
            // with a width of 96 the last column is at 95 / 96.
            camera.primaryRay(double(i) / width, double(j) / height, ray);
            f(ray, i, j);
        }
    }
}

TEST(SceneTest, RoomSeenFromInsideHasNoHoles) {
    // One cube scaled to a 10 x 6 x 14 room: its walls are the faces of the scene box, and
    // every ray from inside must end on a wall or on one of the spheres, on both paths.
    struct Case {
        const char* name;
        Vec3 eye, view;
    };
    const Case cases[] = {
        {"eye at the centre", {0, 0, 0}, {0, 0, -1}},
        {"eye off centre, looking into a corner", {1.3, -0.7, 2.1}, normalize({1, -0.6, -1.4})},
        {"looking up at the ceiling", {-2, -1, 3}, normalize({0.2, 1, 0.1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder b;
        const Geometry* room =
            &b.add<TestCube>(scaling({10, 6, 14}), MaterialRecipe().diffuse(grey(0.7)));
        const Vec3 centres[] = {{-3, -2, -5}, {3, 1, -4},  {0, -2.2, 4},
                                {-3.5, 2, 5}, {2, 2.1, 0}, {-1, 0, -6}};
        for (const Vec3& centre : centres) {
            b.sphere(centre, 0.75, MaterialRecipe().diffuse({1, 0, 0}));
        }
        Scene& scene = b.prepared();
        scene.getCamera().setPosition(c.eye);
        // The double cross product keeps the part of (0, 1, 0.01) at right angles to the view. The
        // small z part stops it from vanishing for a view straight along y.
        scene.getCamera().setViewDirection(c.view,
                                           normalize(cross(cross(c.view, {0, 1, 0.01}), c.view)));
        scene.getCamera().setFieldOfView(100);
        int wallHits = 0, misses = 0, disagreements = 0;
        forEachPixelRay(scene.getCamera(), 96, 96, [&](const Ray& ray, int i, int j) {
            Intersection fast, loop;
            const bool byFast = scene.intersect(ray, fast, batchSettings());
            const bool byLoop = scene.intersectWithLoop(ray, loop);
            misses += !byFast;
            // Object and t are compared only when both paths hit, and t must match exactly, not
            // within a tolerance.
            if (byFast != byLoop || (byFast && (fast.object != loop.object || fast.t != loop.t))) {
                // Only the first four differing pixels are reported one by one; the total is
                // checked after the loop.
                if (++disagreements < 5) {
                    ADD_FAILURE() << "pixel " << i << ", " << j;
                }
            }
            wallHits += byFast && fast.object == room;
        });
        EXPECT_EQ(0, misses);
        EXPECT_EQ(0, disagreements);
        // More than 4608 of the 9216 rays must end on the room itself, so the test cannot pass on
        // sphere hits alone.
        EXPECT_GT(wallHits, 96 * 96 / 2);
    }
}

TEST(SceneTest, ObjectsTouchingTheSceneBoxAgreeWithTheLoop) {
    // Spheres whose extreme points define the scene box; rays from inside aim at those
    // extreme points, where a hit lies exactly on the box's boundary.
    const auto seed = testing_support::testSeed(4242);
    // The seed is put in the trace so that a failure can be repeated with the same scene and rays.
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    SceneBuilder b;
    std::vector<std::pair<Vec3, double>> spheres;
    for (int k = 0; k < 40; ++k) {
        const Vec3 c(6 * u(rng), 6 * u(rng), 6 * u(rng));
        // Radii lie between 0.5 and 1 and centres within 6 of the origin in each axis, so no
        // sphere reaches beyond 7.
        const double r = 0.5 + 0.5 * std::abs(u(rng));
        spheres.emplace_back(c, r);
        b.sphere(c, r, MaterialRecipe());
    }
    // A few squares lying in the box's faces.
    b.square(translation({0, 0, 8}) * scaling({3, 3, 1}), MaterialRecipe());
    // The quarter turn about x lays the square flat in the plane y = -8. Both squares lie farther
    // out than any sphere can reach.
    b.square(translation({0, -8, 0}) * rotation({1, 0, 0}, 90) * scaling({3, 3, 1}),
             MaterialRecipe());
    const Scene& scene = b.prepared();
    const Bounds& box = scene.sceneBounds;
    int hits = 0;
    for (int n = 0; n < 4000; ++n) {
        Vec3 target;
        if (n % 2 == 0) {
            // The extreme point of the sphere that reaches farthest along a random face.
            const int axis = n / 2 % 3;
            // Even values of n step through the three high sides, then the three low ones: n = 0,
            // 2, 4 give high x, y, z and n = 6, 8, 10 give low x, y, z.
            const bool high = n / 6 % 2 == 0;
            // The starting values lie far outside the scene, so the first sphere always replaces
            // them and target is always set.
            double best = high ? -1e9 : 1e9;
            for (const auto& s : spheres) {
                const double reach = s.first[axis] + (high ? s.second : -s.second);
                if (high ? reach > best : reach < best) {
                    best = reach;
                    target = s.first;
                    // Only the chosen axis moves away from the centre: a centre of (2, 1, 0) with
                    // radius 0.5 gives (2.5, 1, 0) for high x.
                    target[axis] = reach;
                }
            }
        } else {
            // A point on a face of the box.
            const int axis = n / 2 % 3;
            for (int a = 0; a < 3; ++a) {
                // Maps the random value from -1 to 1 onto the box's extent in this axis.
                target[a] = box.min[a] + (box.max[a] - box.min[a]) * (0.5 + 0.5 * u(rng));
            }
            // Overwrites the random coordinate of the chosen axis with the exact corner value,
            // which puts the point on the face.
            target[axis] = n / 6 % 2 == 0 ? box.max[axis] : box.min[axis];
        }
        const Vec3 origin(3 * u(rng), 3 * u(rng), 3 * u(rng));
        const Ray ray(origin, normalize(target - origin));
        Intersection fast, loop;
        const bool byFast = scene.intersectWithHierarchy(ray, fast);
        const bool byLoop = scene.intersectWithLoop(ray, loop);
        // Checked before the records are compared, since they mean something only when both paths
        // found a hit.
        ASSERT_EQ(byLoop, byFast) << "case " << n;
        if (byFast) {
            ASSERT_EQ(loop.object, fast.object) << "case " << n;
            ASSERT_EQ(loop.t, fast.t) << "case " << n;
            ++hits;
        }
    }
    // Agreement on misses alone would prove little, so over half of the 4000 rays must hit
    // something.
    EXPECT_GT(hits, 2000);
}

}  // namespace
