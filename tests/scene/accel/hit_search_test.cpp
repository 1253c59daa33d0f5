// The accelerated search finds exactly the hit of the plain loop: on random scenes, on rays
// starting on object boundaries and on the scene box, on coincident objects and on ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scene/accel/binary_build.h"
#include "scene/accel/box_pair_hierarchy.h"
#include "scene/accel/build_hit_search.h"
#include "scene/accel/flat_sweep.h"
#include "scene/accel/node_test.h"
#include "scene/accel/packet_hierarchy.h"
#include "scene/accel/simd_path.h"
#include "scene/accel/wide_node.h"
#include "scene/scene.h"
#include "scene/shapes/trimesh.h"
#include "support/printers.h"
#include "support/random_draws.h"
#include "support/scene_builder.h"
#include "support/seed.h"
#include "support/test_shapes.h"

namespace {

/// The fixed seeds of a test, or only ORV_TEST_SEED when it is set.
std::vector<unsigned> testSeeds(std::vector<unsigned> fixed) {
    if (std::getenv("ORV_TEST_SEED") != nullptr) {
        return {static_cast<unsigned>(testing_support::testSeed(0))};
    }
    return fixed;
}

using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::rotation;
using testing_support::scaling;
using testing_support::SceneBuilder;
using testing_support::ScriptedSurface;
using testing_support::seedTrace;
using testing_support::translation;

std::string describe(const Ray& ray) { return "ray " + testing_support::describeRay(ray); }

/// The hierarchy and the plain loop must agree on whether, what and where a ray hits, and
/// with which normal, whichever object the search is told the ray leaves. Returns whether the
/// ray hit anything.
bool expectSameHit(const Scene& scene, const Ray& ray, const Geometry* startsOn = nullptr) {
    Intersection fast, loop;
    const bool byHierarchy = scene.intersectWithHierarchy(ray, fast, startsOn);
    const bool byLoop = scene.intersectWithLoop(ray, loop);
    EXPECT_EQ(byLoop, byHierarchy) << describe(ray);
    if (byHierarchy && byLoop) {
        EXPECT_EQ(loop.object, fast.object) << describe(ray);
        EXPECT_EQ(loop.t, fast.t) << describe(ray);
        EXPECT_EQ(loop.N, fast.N) << describe(ray);
        EXPECT_EQ(loop.material.has_value(), fast.material.has_value()) << describe(ray);
        if (loop.material && fast.material) {
            EXPECT_EQ(loop.material->diffuse, fast.material->diffuse) << describe(ray);
            EXPECT_EQ(loop.material->index, fast.material->index) << describe(ray);
        }
    }
    return byLoop;
}

class RandomScene : public testing_support::RandomDraws {
public:
    SceneBuilder builder;

    explicit RandomScene(unsigned seed) : RandomDraws(seed) {}

    /// 250 spheres and 50 squares within 10 of the origin, prepared.
    const Scene& crowded() {
        addSpheres(250, 10);
        addSquares(50, 10);
        return builder.prepared();
    }

    /// Centres and radii of the spheres added so far.
    std::vector<std::pair<Vec3, double>> spheres;

    void addSpheres(int count, double extent) {
        for (int i = 0; i < count; ++i) {
            const Vec3 c = point(extent);
            const double r = uniform(0.05, 1.5);
            builder.sphere(c, r, MaterialRecipe().diffuse(grey(0.5)));
            spheres.emplace_back(c, r);
        }
    }
    void addSquares(int count, double extent) {
        for (int i = 0; i < count; ++i) {
            builder.square(translation(point(extent)) * rotation(direction(), uniform(0, 180)) *
                               scaling({uniform(0.2, 4), uniform(0.2, 4), 1}),
                           MaterialRecipe().diffuse(grey(0.5)));
        }
    }
    /// The meshes added so far.
    std::vector<const Trimesh*> meshes;

    /// A mesh of count faces in clusters around random points, under its own transform (or the
    /// given one). Neighbouring faces share edges and vertices; every seventh face is repeated
    /// with the same vertices (a coincident face, hit at the same t), every eleventh has two
    /// equal vertices. Optionally with per-vertex normals and materials.
    Trimesh& addMesh(int count, double extent, const Mat4& local, bool perVertex) {
        Trimesh& mesh = builder.add<Trimesh>(local, MaterialRecipe().diffuse(grey(0.5)));
        int faces = 0;
        while (faces < count) {
            // A fan around a centre: vertex 0 the centre, then a ring.
            const Vec3 c = point(extent);
            const double r = uniform(0.05, 1.5);
            const int ring = 3 + static_cast<int>(uniform(0, 6));
            const int first = static_cast<int>(mesh.vertices.size());
            mesh.addVertex(c);
            for (int k = 0; k < ring; ++k) {
                mesh.addVertex(c + r * direction());
            }
            for (int k = 0; k < ring && faces < count; ++k, ++faces) {
                const int a = first, b = first + 1 + k, cc = first + 1 + (k + 1) % ring;
                if (faces % 11 == 10) {
                    EXPECT_TRUE(mesh.addFace(a, b, b));
                    continue;
                }
                // Both sides, since faces are one-sided.
                EXPECT_TRUE(faces % 2 == 0 ? mesh.addFace(a, b, cc) : mesh.addFace(a, cc, b));
                if (faces % 7 == 0) {
                    EXPECT_TRUE(mesh.addFace(a, b, cc));
                    EXPECT_TRUE(mesh.addFace(a, cc, b));
                }
            }
        }
        if (perVertex) {
            for (size_t v = 0; v < mesh.vertices.size(); ++v) {
                mesh.addNormal(direction());
                mesh.addMaterial(std::make_unique<Material>(
                    MaterialRecipe()
                        .diffuse(Vec3(uniform(0, 1), uniform(0, 1), uniform(0, 1)))
                        .index(uniform(1, 2))));
            }
        }
        meshes.push_back(&mesh);
        return mesh;
    }
    /// Rays that start on a random face of a random mesh (inside, on an edge or on a vertex),
    /// in random directions.
    std::vector<Ray> raysFromMeshFaces(int count) {
        std::vector<Ray> rays;
        for (int n = 0; n < count; ++n) {
            const Trimesh& mesh =
                *meshes[std::uniform_int_distribution<size_t>(0, meshes.size() - 1)(rng)];
            const TrimeshFace& face =
                *mesh.faces[std::uniform_int_distribution<size_t>(0, mesh.faces.size() - 1)(rng)];
            double w1 = uniform(0, 1), w2 = uniform(0, 1);
            if (w1 + w2 > 1) {
                w1 = 1 - w1;
                w2 = 1 - w2;
            }
            if (n % 5 == 0) {
                w1 = n % 2 == 0 ? 0 : 1;  // on a vertex or an edge
                w2 = 0;
            }
            const Vec3& A = mesh.vertices[face.vertexIndex[0]];
            const Vec3& B = mesh.vertices[face.vertexIndex[1]];
            const Vec3& C = mesh.vertices[face.vertexIndex[2]];
            const Vec3 local = A + w1 * (B - A) + w2 * (C - A);
            rays.emplace_back(transformPoint(face.transform->matrix, local), direction());
        }
        return rays;
    }
    /// A ray from a random point, half of them aimed at a random object's box centre.
    Ray ray(const Scene& scene, double extent) {
        const Vec3 origin = point(extent);
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
            return Ray(origin, direction());
        }
        const size_t k = std::uniform_int_distribution<size_t>(0, scene.objects.size() - 1)(rng);
        const Bounds& b = scene.objects[k]->worldBounds();
        const Vec3 target = 0.5 * (b.min + b.max);
        if (target == origin || !std::isfinite(target.x + target.y + target.z)) {
            return Ray(origin, direction());
        }
        return Ray(origin, normalize(target - origin));
    }
    /// Rays that start exactly on a face of a box (an object's world box, or the scene box):
    /// heading inward, outward, along the face and straight across it.
    std::vector<Ray> raysFromBoxFaces(const Bounds& box, int count) {
        std::vector<Ray> rays;
        for (int n = 0; n < count; ++n) {
            const int axis = n % 3;
            Vec3 o;
            for (int a = 0; a < 3; ++a) {
                o[a] = uniform(box.min[a], box.max[a]);
            }
            o[axis] = n % 6 < 3 ? box.min[axis] : box.max[axis];
            Vec3 d = direction();
            switch (n / 6 % 4) {
                case 0:
                    break;
                case 1:
                    d[axis] = 0;
                    break;
                case 2:
                    d = Vec3();
                    d[axis] = n % 2 == 0 ? 1 : -1;
                    break;
                default:
                    d[axis] = -d[axis];
                    break;
            }
            if (lengthSquared(d) == 0) {
                d[(axis + 1) % 3] = 1;
            }
            rays.emplace_back(o, normalize(d));
        }
        return rays;
    }
    /// Rays that start on the surface of a random sphere of the scene, as reflected and
    /// shadow rays do.
    std::vector<Ray> raysFromSurfaces(int count) {
        std::vector<Ray> rays;
        for (int n = 0; n < count; ++n) {
            const auto& s =
                spheres[std::uniform_int_distribution<size_t>(0, spheres.size() - 1)(rng)];
            rays.emplace_back(s.first + s.second * direction(), direction());
        }
        return rays;
    }
};

void checkRandomScenes() {
    for (unsigned seed : testSeeds({7, 1234, 987654321})) {
        SCOPED_TRACE(seedTrace(seed));
        RandomScene random(seed);
        const Scene& scene = random.crowded();
        int hits = 0;
        for (int n = 0; n < 3000; ++n) {
            hits += expectSameHit(scene, random.ray(scene, 14));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(hits, 1000) << "enough rays find something";
    }
}

void checkSmallScenes() {
    // Around the size below which the boxes are swept without a hierarchy, and across the
    // sweep's blocks of four and eight boxes.
    const int limit = static_cast<int>(accel::FlatSweep::MaxEntries);
    for (int count : {1, 2, 3, 5, 8, 9, 16, 17, limit - 1, limit, limit + 1}) {
        for (unsigned seed : testSeeds({11, 808})) {
            SCOPED_TRACE(std::to_string(count) + " objects, " + seedTrace(seed));
            RandomScene random(seed);
            random.addSpheres((count + 1) / 2, 4);
            random.addSquares(count / 2, 4);
            const Scene& scene = random.builder.prepared();
            int hits = 0;
            for (int n = 0; n < 600; ++n) {
                hits += expectSameHit(scene, random.ray(scene, 6));
            }
            for (const Ray& ray : random.raysFromSurfaces(200)) {
                hits += expectSameHit(scene, ray);
            }
            if (::testing::Test::HasFailure()) {
                return;
            }
            EXPECT_GT(hits, 100);
        }
    }
}

TEST(HitSearchTest, SmallScenesAgreeWithTheLoop) { checkSmallScenes(); }

void checkRaysLeavingObjects() {
    // Rays leaving the point where another ray hit, as reflected, refracted and shadow rays
    // do, with the object hit, another object (a mesh's container among them) or none given
    // as the object they leave: the search maps the ray for it early, and nothing else may
    // change. Among spheres, squares and a mesh, in a list swept flat and in a hierarchy.
    for (unsigned seed : testSeeds({5, 4321})) {
        for (int count : {6, 300}) {
            SCOPED_TRACE(std::to_string(count) + " objects, " + seedTrace(seed));
            RandomScene random(seed);
            random.addSpheres(count / 2, 6);
            random.addSquares(count - count / 2, 6);
            random.addMesh(count == 6 ? 8 : 400, 6,
                           rotation(random.direction(), 40) * scaling({1, 0.5, 2}), false);
            const Scene& scene = random.builder.prepared();
            std::uniform_int_distribution<size_t> anyObject(0, scene.objects.size() - 1);
            int leaving = 0;
            for (int n = 0; n < 1500 && leaving < 400; ++n) {
                const Ray ray = random.ray(scene, 8);
                Intersection first;
                if (!scene.intersectWithLoop(ray, first)) {
                    continue;
                }
                ++leaving;
                const Vec3 Q = ray.at(first.t);
                const Geometry* other = scene.objects[anyObject(random.rng)].get();
                for (const Geometry* startsOn : {static_cast<const Geometry*>(first.object), other,
                                                 static_cast<const Geometry*>(nullptr)}) {
                    const Vec3 L = random.direction();
                    expectSameHit(scene, Ray(Q, L), startsOn);
                    expectSameHit(scene, Ray(Q + SurfaceEpsilon * L, L), startsOn);
                }
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
            EXPECT_GT(leaving, 200);
        }
    }
}

TEST(HitSearchTest, RaysLeavingObjectsAgreeWithTheLoop) { checkRaysLeavingObjects(); }

void checkRaysStartingOnBoundaries() {
    // Rays from the surfaces of objects (as secondary rays start), from the faces of their
    // world boxes and from the faces of the scene box.
    for (unsigned seed : testSeeds({7, 1234, 987654321})) {
        SCOPED_TRACE(seedTrace(seed));
        RandomScene random(seed);
        const Scene& scene = random.crowded();
        int hits = 0;
        for (const Ray& ray : random.raysFromSurfaces(2000)) {
            hits += expectSameHit(scene, ray);
        }
        for (const Geometry* g : scene.boundedObjects) {
            for (const Ray& ray : random.raysFromBoxFaces(g->worldBounds(), 6)) {
                hits += expectSameHit(scene, ray);
            }
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        for (const Ray& ray : random.raysFromBoxFaces(scene.sceneBounds, 600)) {
            hits += expectSameHit(scene, ray);
        }
        EXPECT_GT(hits, 1000);
    }
}

TEST(HitSearchTest, CoincidentAndTouchingObjectsAgreeWithTheLoop) {
    // The scene box is exactly (-8, -8, -8)..(8, 8, 8). Spheres touch the planes at -4, 0 and 4
    // exactly or within the overlap slack, so that many boxes share a face, and piles of
    // identical spheres share one box.
    for (unsigned seed : testSeeds({7, 1234, 987654321})) {
        SCOPED_TRACE(seedTrace(seed));
        RandomScene random(seed);
        SceneBuilder& b = random.builder;
        b.sphere({-7, -7, -7}, 1, MaterialRecipe().diffuse(grey(1)));
        b.sphere({7, 7, 7}, 1, MaterialRecipe().diffuse(grey(1)));
        const double planes[] = {-4, 0, 4};
        for (int n = 0; n < 120; ++n) {
            const double r = random.uniform(0.1, 1);
            Vec3 c = random.point(6.5);
            const int axis = n % 3;
            const double plane = planes[(n / 3) % 3];
            const double gap = (n / 9) % 3 == 0 ? 0 : ((n / 9) % 3 == 1 ? 0.000005 : -0.000005);
            c[axis] = plane + (n % 2 == 0 ? r + gap : -r - gap);
            b.sphere(c, r, MaterialRecipe().diffuse(grey(1)));
        }
        for (int pile = 0; pile < 4; ++pile) {
            const Vec3 c = random.point(6);
            for (int k = 0; k < 6 + 5 * pile; ++k) {
                b.sphere(c, 0.75, MaterialRecipe().diffuse(grey(1)));
            }
        }
        // Squares lying in those planes themselves.
        b.square(translation({0, 1, 2}) * rotation({0, 1, 0}, 90) * scaling({3, 3, 1}),
                 MaterialRecipe());
        b.square(translation({1, 4, -2}) * rotation({1, 0, 0}, 90) * scaling({3, 3, 1}),
                 MaterialRecipe());
        const Scene& scene = b.prepared();
        EXPECT_EQ(Vec3(-8, -8, -8), scene.sceneBounds.min);
        EXPECT_EQ(Vec3(8, 8, 8), scene.sceneBounds.max);

        for (double plane : planes) {
            const Bounds slice({-8, -8, plane}, {8, 8, plane});
            for (const Ray& ray : random.raysFromBoxFaces(slice, 200)) {
                expectSameHit(scene, ray);
            }
        }
        for (const Ray& ray : random.raysFromBoxFaces(scene.sceneBounds, 300)) {
            expectSameHit(scene, ray);
        }
        for (int n = 0; n < 3000; ++n) {
            expectSameHit(scene, random.ray(scene, 12));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(HitSearchTest, LargeScenesAndSharedTransformsAgreeWithTheLoop) {
    // Enough objects for the hierarchy to be built on several threads, some of them placed by
    // one shared transform node, as the faces of a mesh are.
    for (unsigned seed : testSeeds({31337})) {
        SCOPED_TRACE(seedTrace(seed));
        RandomScene random(seed);
        SceneBuilder& b = random.builder;
        for (int i = 0; i < 20000; ++i) {
            b.sphere(random.point(30), random.uniform(0.02, 0.3), MaterialRecipe());
        }
        Scene& scene = *b.scene;
        for (int cluster = 0; cluster < 3; ++cluster) {
            Transform* node = scene.getTransformRoot()->makeChild(translation(random.point(20)) *
                                                                  rotation(random.direction(), 30) *
                                                                  scaling({1.5, 0.5, 1}));
            for (int k = 0; k < 30; ++k) {
                // Squares and spheres alternate under the same node, so the leaf walk switches
                // between shared and fresh mappings of the ray.
                const Mat4 local = translation(random.point(3));
                Transform* own = node->makeChild(local);
                auto sphere = std::make_unique<Sphere>(&scene, std::make_unique<Material>());
                sphere->setTransform(k % 2 == 0 ? node : own);
                scene.addObject(std::move(sphere));
                auto square = std::make_unique<Square>(&scene, std::make_unique<Material>());
                square->setTransform(node);
                scene.addObject(std::move(square));
            }
        }
        b.prepared();
        int hits = 0;
        for (int n = 0; n < 500; ++n) {
            hits += expectSameHit(scene, random.ray(scene, 35));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(hits, 200);
    }
}

TEST(HitSearchTest, CoincidentObjectsGoToTheEarliest) {
    // Piles too large for one leaf can never be separated by their boxes; of equal hits the
    // earliest object wins, wherever the build put it.
    for (int count : {6, 8, 12, 40}) {
        SCOPED_TRACE(std::to_string(count) + " coincident spheres");
        SceneBuilder b;
        std::vector<const Sphere*> pile;
        for (int k = 0; k < count; ++k) {
            pile.push_back(&b.sphere({1, 2, 3}, 1, MaterialRecipe()));
        }
        // A smaller sphere inside the pile, added last, is hit first from inside the pile.
        const Sphere* core = &b.sphere({1, 2, 3}, 0.5, MaterialRecipe());
        const Scene& scene = b.prepared();
        Intersection hit;
        ASSERT_TRUE(scene.intersectWithHierarchy(Ray({1, 2, 10}, {0, 0, -1}), hit));
        EXPECT_EQ(pile[0], hit.object) << "of equal hits the first in the list wins";
        EXPECT_DOUBLE_EQ(6, hit.t);
        ASSERT_TRUE(scene.intersectWithHierarchy(Ray({1, 2, 3.75}, {0, 0, -1}), hit));
        EXPECT_EQ(core, hit.object);
        EXPECT_DOUBLE_EQ(0.25, hit.t);
        ASSERT_TRUE(scene.intersectWithHierarchy(Ray({1, 2, 3}, {0, 0, 1}), hit));
        EXPECT_EQ(core, hit.object) << "from the centre the core's far side comes first";
        EXPECT_DOUBLE_EQ(0.5, hit.t);
    }
}

TEST(HitSearchTest, LayoutFollowsTheList) {
    // The longest list swept flat, one object more, and mesh faces among them: each layout
    // must still find the hits of the loop.
    struct Case {
        int spheres, faces;
        const char* layout;
    };
    const Case cases[] = {{static_cast<int>(accel::FlatSweep::MaxEntries), 0, "flat"},
                          {20, 8, "flat"},
                          {static_cast<int>(accel::FlatSweep::MaxEntries) + 1, 0, "box pairs"},
                          {1, 40, "packets"},
                          {200, 1, "packets"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spheres) + " spheres, " + std::to_string(c.faces) + " faces");
        RandomScene random(77);
        random.addSpheres(c.spheres, 8);
        if (c.faces > 0) {
            random.addMesh(c.faces, 8, Mat4(), false);
        }
        const Scene& scene = random.builder.prepared();
        const HitSearch* search = scene.hitSearch.get();
        const char* layout = dynamic_cast<const accel::FlatSweep*>(search)          ? "flat"
                             : dynamic_cast<const accel::BoxPairHierarchy*>(search) ? "box pairs"
                             : dynamic_cast<const accel::PacketHierarchy*>(search)  ? "packets"
                                                                                    : "other";
        EXPECT_STREQ(c.layout, layout);
        for (int n = 0; n < 300; ++n) {
            expectSameHit(scene, random.ray(scene, 12));
        }
    }
}

TEST(HitSearchTest, EmptyListReportsNothing) {
    const std::vector<const Geometry*> none;
    const std::unique_ptr<HitSearch> empty = accel::buildHitSearch(none);
    Intersection hit;
    EXPECT_FALSE(empty->nearestHit(Ray({0, 0, 5}, {0, 0, -1}), hit, 1e308));

    SceneBuilder b;
    b.sphere({0, 0, 0}, 1, MaterialRecipe());
    const Scene& scene = b.prepared();
    const std::unique_ptr<HitSearch> one = accel::buildHitSearch(scene.boundedObjects);
    EXPECT_TRUE(one->nearestHit(Ray({0, 0, 5}, {0, 0, -1}), hit, 1e308));
    EXPECT_EQ(4.0, hit.t);
    EXPECT_FALSE(one->nearestHit(Ray({0, 0, 5}, {0, 0, -1}), hit, 3.5))
        << "a hit beyond tMax is not reported";
}

void checkDegenerateBoxes() {
    // Flat boxes (axis-aligned squares), boxes that are not finite (a surface claiming an
    // infinite box, always tested), huge coordinates near the limits of double, and objects
    // whose boxes are the scene box's faces.
    struct Case {
        const char* name;
        double scale;
    };
    const Case cases[] = {{"unit", 1}, {"huge", 1e150}, {"tiny", 1e-150}};
    for (const Case& c : cases) {
        for (unsigned seed : testSeeds({99, 5150})) {
            SCOPED_TRACE(std::string(c.name) + ", " + seedTrace(seed));
            RandomScene random(seed);
            SceneBuilder& b = random.builder;
            for (int k = 0; k < 60; ++k) {
                // Axis-aligned squares: world boxes of zero thickness before padding.
                const Mat4 turn = k % 3 == 0   ? Mat4()
                                  : k % 3 == 1 ? rotation({1, 0, 0}, 90)
                                               : rotation({0, 1, 0}, 90);
                b.square(scaling({c.scale, c.scale, c.scale}) * translation(random.point(8)) *
                             turn * scaling({random.uniform(0.5, 3), random.uniform(0.5, 3), 1}),
                         MaterialRecipe());
                b.sphere(c.scale * random.point(8), c.scale * random.uniform(0.1, 1),
                         MaterialRecipe());
            }
            // A patch of the plane z = -6 (inside the scene box, which is all the accelerated
            // search looks at) claiming an infinite box, and one with a not-a-number box.
            const auto plane = [](const Ray& ray, Intersection& hit) {
                if (ray.direction.z >= 0) {
                    return false;
                }
                hit.t = (ray.origin.z + 6) / -ray.direction.z;
                hit.N = Vec3(0, 0, 1);
                const Vec3 p = ray.at(hit.t);
                return hit.t > SurfaceEpsilon && std::fabs(p.x) < 6 && std::fabs(p.y) < 6;
            };
            const double inf = std::numeric_limits<double>::infinity();
            b.add<ScriptedSurface>(scaling({c.scale, c.scale, c.scale}), MaterialRecipe(), plane,
                                   Bounds({-inf, -inf, -6}, {inf, inf, -6}));
            const double nan = std::numeric_limits<double>::quiet_NaN();
            b.add<ScriptedSurface>(translation({0, 0, -0.5}) * scaling({c.scale, c.scale, c.scale}),
                                   MaterialRecipe(), plane, Bounds({nan, 0, 0}, {1, 1, nan}));
            const Scene& scene = b.prepared();
            int hits = 0;
            for (int n = 0; n < 1500; ++n) {
                const Ray r = random.ray(scene, 12);
                // The direction scales too: a unit direction would vanish beside an origin of
                // 1e150 when the ray is mapped into local space.
                hits += expectSameHit(scene, Ray(c.scale * r.origin, c.scale * r.direction));
                if (::testing::Test::HasFailure()) {
                    return;
                }
            }
            for (const Geometry* g : scene.boundedObjects) {
                if (std::isfinite(g->worldBounds().min.x + g->worldBounds().max.x)) {
                    for (const Ray& ray : random.raysFromBoxFaces(g->worldBounds(), 3)) {
                        expectSameHit(scene, Ray(ray.origin, c.scale * ray.direction));
                    }
                }
            }
            if (c.scale == 1) {
                EXPECT_GT(hits, 500);
            }
        }
    }
}

void checkMeshes() {
    // Meshes of shared edges, coincident and degenerate faces, one under a rotation and
    // scale, two sharing one transform node, among spheres; small ones swept flat too.
    for (unsigned seed : testSeeds({7, 1234, 987654321})) {
        for (int faces : {20, 1500}) {
            SCOPED_TRACE(std::to_string(faces) + " faces, " + seedTrace(seed));
            RandomScene random(seed);
            random.addMesh(faces, 8, Mat4(), false);
            Trimesh& turned = random.addMesh(
                faces / 2, 6, rotation(random.direction(), 30) * scaling({1, 2, 0.5}), true);
            // A second mesh under the same node: one mapped ray serves both.
            auto twin = std::make_unique<Trimesh>(turned.scene, std::make_unique<Material>());
            twin->setTransform(turned.transform);
            Trimesh& second = *twin;
            turned.scene->addObject(std::move(twin));
            for (const TrimeshFace* f : turned.faces) {
                second.addVertex(turned.vertices[f->vertexIndex[0]]);
            }
            for (int v = 0; v + 2 < static_cast<int>(second.vertices.size()); v += 3) {
                EXPECT_TRUE(second.addFace(v, v + 1, v + 2));
            }
            if (!second.faces.empty()) {
                random.meshes.push_back(&second);
            }
            random.addSpheres(faces / 40 + 1, 8);
            const Scene& scene = random.builder.prepared();
            int hits = 0;
            for (int n = 0; n < 1500; ++n) {
                hits += expectSameHit(scene, random.ray(scene, 12));
            }
            for (const Ray& ray : random.raysFromMeshFaces(1500)) {
                hits += expectSameHit(scene, ray);
            }
            for (const Ray& ray : random.raysFromSurfaces(300)) {
                hits += expectSameHit(scene, ray);
            }
            if (::testing::Test::HasFailure()) {
                return;
            }
            EXPECT_GT(hits, 500);
        }
    }
}

TEST(HitSearchTest, MeshesAgreeWithTheLoop) { checkMeshes(); }

void checkMeshOnAWideFloor() {
    // A mesh standing on a floor far wider than it, under a turn and a scale of its own, with
    // spheres each under their own node beside it: the walk maps the ray into the floor's node
    // at the start, and the spheres' nodes then push the mesh's and the floor's mappings out
    // of the cache and back. Rays from above onto the floor, rays leaving the floor toward a
    // light (through the mesh or past it), grazing ones and random ones.
    for (unsigned seed : testSeeds({31, 2718})) {
        SCOPED_TRACE(seedTrace(seed));
        RandomScene random(seed);
        random.addMesh(800, 4, translation({0, 5, 0}), false);
        random.builder.square(rotation({1, 0, 0}, -90) * scaling({200, 200, 200}),
                              MaterialRecipe());
        random.addSpheres(12, 6);
        const Scene& scene = random.builder.prepared();
        const Vec3 light(5, 30, 7);
        int hits = 0;
        for (int n = 0; n < 3000; ++n) {
            const Vec3 onFloor(random.uniform(-30, 30), 0, random.uniform(-30, 30));
            const Vec3 above(random.uniform(-8, 8), random.uniform(8, 20), random.uniform(-8, 8));
            hits += expectSameHit(scene, Ray(above, normalize(onFloor - above)));
            hits += expectSameHit(scene, Ray(onFloor + SurfaceEpsilon * normalize(light - onFloor),
                                             normalize(light - onFloor)));
            const Vec3 along = normalize(Vec3(random.uniform(-1, 1), 1e-7, random.uniform(-1, 1)));
            hits += expectSameHit(scene, Ray(onFloor + Vec3(0, 1e-6, 0), along));
            hits += expectSameHit(scene, random.ray(scene, 12));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
        EXPECT_GT(hits, 5000);
    }
}

TEST(HitSearchTest, MeshOnAWideFloorAgreesWithTheLoop) { checkMeshOnAWideFloor(); }

/// A mesh whose faces invite spatial splits beside a cluster mesh of small faces: long thin
/// faces across the whole scene in random directions, faces lying in the planes x = 0, y = 0
/// and z = 0 (where the middle planes of a box symmetric about the origin fall), and pairs of
/// faces meeting along an edge in those planes, one on each side. Returns the long faces'
/// points, for rays aimed at them.
std::vector<Vec3> addSplitFaces(RandomScene& random, Trimesh& mesh, int longFaces) {
    std::vector<Vec3> targets;
    auto face = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        const int first = static_cast<int>(mesh.vertices.size());
        mesh.addVertex(a);
        mesh.addVertex(b);
        mesh.addVertex(c);
        EXPECT_TRUE(mesh.addFace(first, first + 1, first + 2));
        EXPECT_TRUE(mesh.addFace(first, first + 2, first + 1));  // faces are one-sided
    };
    for (int k = 0; k < longFaces; ++k) {
        const Vec3 c = random.point(4);
        const Vec3 d = random.direction() * random.uniform(6, 16);
        const Vec3 w = random.direction() * random.uniform(0.005, 0.1);
        face(c - d, c + d, c + w);
        for (int n = 0; n < 8; ++n) {
            const double along = random.uniform(-1, 1), across = random.uniform(0, 1);
            targets.push_back(c + along * (1 - across) * d + across * w);
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < 6; ++k) {
            Vec3 p[3];
            for (Vec3& v : p) {
                v = random.point(6);
                v[axis] = 0;
            }
            face(p[0], p[1], p[2]);
            // Two faces meeting at the plane along the edge p0 p1.
            Vec3 above = random.point(6), below = random.point(6);
            above[axis] = std::fabs(above[axis]);
            below[axis] = -std::fabs(below[axis]);
            face(p[0], p[1], above);
            face(p[0], p[1], below);
            targets.push_back(0.5 * (p[0] + p[1]));
            targets.push_back(p[0]);
        }
    }
    return targets;
}

void checkSplitFaces() {
    for (unsigned seed : testSeeds({11, 2024, 31337})) {
        SCOPED_TRACE(seedTrace(seed));
        RandomScene random(seed);
        random.addMesh(600, 5, Mat4(), false);
        Trimesh& straight = random.builder.add<Trimesh>(Mat4(), MaterialRecipe());
        std::vector<Vec3> targets = addSplitFaces(random, straight, 60);
        // The same under a rotation and a scale: faces are clipped in world space.
        const Mat4 turn = rotation(random.direction(), 40) * scaling({1.5, 0.5, 1});
        Trimesh& turned = random.builder.add<Trimesh>(turn, MaterialRecipe());
        for (const Vec3& t : addSplitFaces(random, turned, 30)) {
            targets.push_back(transformPoint(turn, t));
        }
        random.meshes.push_back(&straight);
        random.meshes.push_back(&turned);
        random.addSpheres(10, 6);
        const Scene& scene = random.builder.prepared();
        const auto* packets = dynamic_cast<const accel::PacketHierarchy*>(scene.hitSearch.get());
        ASSERT_NE(nullptr, packets) << "a mesh gets packet leaves";
        EXPECT_GT(packets->leafEntries(), scene.boundedObjects.size() * 21 / 20)
            << "long faces are split between leaves";
        int hits = 0;
        for (const Vec3& target : targets) {
            // From outside the scene straight at the point, and along the axes through it.
            const Vec3 from = random.point(30);
            if (target != from) {
                hits += expectSameHit(scene, Ray(from, normalize(target - from)));
            }
            for (int axis = 0; axis < 3; ++axis) {
                Vec3 o = target, d;
                o[axis] += 40;
                d[axis] = -1;
                hits += expectSameHit(scene, Ray(o, d));
            }
        }
        for (const Ray& ray : random.raysFromMeshFaces(1500)) {
            hits += expectSameHit(scene, ray);
        }
        for (int n = 0; n < 1500; ++n) {
            hits += expectSameHit(scene, random.ray(scene, 20));
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
        EXPECT_GT(hits, 2000);
    }
}

TEST(HitSearchTest, SplitFacesAgreeWithTheLoop) { checkSplitFaces(); }

TEST(HitSearchTest, MeshLongEnoughForFullerLeavesAgreesWithTheLoop) {
    // A list this long stops splitting at fuller leaves, weighed by surface area; dense
    // clusters of faces (coincident and degenerate ones among them) fill them.
    RandomScene random(4242);
    random.addMesh(static_cast<int>(accel::LargeList), 10, Mat4(), false);
    random.addSpheres(20, 10);
    const Scene& scene = random.builder.prepared();
    int hits = 0;
    for (int n = 0; n < 100; ++n) {
        hits += expectSameHit(scene, random.ray(scene, 14));
    }
    for (const Ray& ray : random.raysFromMeshFaces(100)) {
        hits += expectSameHit(scene, ray);
    }
    EXPECT_GT(hits, 100);
}

TEST(HitSearchTest, CoincidentFacesGoToTheEarliest) {
    // A stack of the same face, its reversed copy and a degenerate copy: the earliest front
    // face wins every hit, as in the plain loop, whether the leaves are swept or walked.
    for (int copies : {3, 200}) {
        SCOPED_TRACE(std::to_string(copies) + " copies");
        SceneBuilder b;
        Trimesh& mesh = b.add<Trimesh>(Mat4(), MaterialRecipe());
        mesh.addVertex({0, 0, 0});
        mesh.addVertex({1, 0, 0});
        mesh.addVertex({0, 1, 0});
        for (int k = 0; k < copies; ++k) {
            EXPECT_TRUE(mesh.addFace(0, 0, 1));
            EXPECT_TRUE(mesh.addFace(0, 2, 1));
            EXPECT_TRUE(mesh.addFace(0, 1, 2));
        }
        const Scene& scene = b.prepared();
        for (const Vec3& at : {Vec3(0.2, 0.2, 0), Vec3(0, 0, 0), Vec3(0.5, 0.5, 0)}) {
            Intersection hit;
            ASSERT_TRUE(scene.intersectWithHierarchy(Ray(at + Vec3(0, 0, 2), {0, 0, -1}), hit));
            EXPECT_EQ(mesh.faces[2], hit.object);
            EXPECT_EQ(2.0, hit.t);
            expectSameHit(scene, Ray(at + Vec3(0, 0, 2), {0, 0, -1}));
            expectSameHit(scene, Ray(at - Vec3(0, 0, 2), {0, 0, 1}));
        }
    }
}

TEST(HitSearchTest, RandomScenesAgreeWithTheLoop) { checkRandomScenes(); }

TEST(HitSearchTest, RaysStartingOnBoundariesAgreeWithTheLoop) { checkRaysStartingOnBoundaries(); }

TEST(HitSearchTest, DegenerateBoxesAgreeWithTheLoop) { checkDegenerateBoxes(); }

/// Runs the checks again with the nodes tested and the leaves' packets filtered by the given
/// implementation, restoring the ones chosen at start-up afterwards.
class NodeTestPathTest : public ::testing::TestWithParam<accel::NodeTestPath> {
protected:
    void SetUp() override {
        previous = accel::nodeTestPath();
        previousFilter = accel::leafFilterPath();
        accel::forceNodeTestPath(GetParam());
        accel::forceLeafFilterPath(static_cast<accel::LeafFilterPath>(GetParam()));
    }
    void TearDown() override {
        accel::forceNodeTestPath(previous);
        accel::forceLeafFilterPath(previousFilter);
    }

private:
    accel::NodeTestPath previous = accel::NodeTestPath::Portable;
    accel::LeafFilterPath previousFilter = accel::LeafFilterPath::Portable;
};

TEST_P(NodeTestPathTest, AgreesWithTheLoop) {
#if defined(__x86_64__)
    if (GetParam() != accel::NodeTestPath::Avx2 || __builtin_cpu_supports("avx2")) {
        EXPECT_EQ(GetParam(), accel::nodeTestPath()) << "the forced path is the one in use";
        EXPECT_EQ(static_cast<int>(GetParam()), static_cast<int>(accel::leafFilterPath()));
    }
#endif
    checkRandomScenes();
    checkRaysStartingOnBoundaries();
    checkDegenerateBoxes();
    checkMeshes();
    checkSplitFaces();
    checkSmallScenes();
    checkRaysLeavingObjects();
    checkMeshOnAWideFloor();
}

TEST(HitSearchTest, FlatSweepFourAndEightWideAgreesWithTheLoop) {
    // The AVX2 walk sweeps the exact boxes of a short list eight at a time where the processor
    // has AVX-512F, their single-precision boxes otherwise; both against the loop.
    const bool previous = accel::wideFlatSweep();
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "exact boxes" : "single-precision boxes");
        accel::forceWideFlatSweep(wide);
        if (wide && !accel::wideFlatSweep()) {
            continue;  // this processor lacks AVX-512F
        }
        EXPECT_EQ(wide, accel::wideFlatSweep());
        checkSmallScenes();
        checkRaysLeavingObjects();
    }
    accel::forceWideFlatSweep(previous);
}

INSTANTIATE_TEST_SUITE_P(Paths, NodeTestPathTest,
                         ::testing::Values(accel::NodeTestPath::Avx2, accel::NodeTestPath::Sse2,
                                           accel::NodeTestPath::Portable),
                         testing_support::nodeTestPathName);

TEST(NodeRayTest, RoundsOutwardAndSaturates) {
    struct Case {
        const char* name;
        double x;
    };
    const Case cases[] = {{"exact", 0.5},
                          {"third", 1.0 / 3},
                          {"negative", -0.1},
                          {"huge", 1e300},
                          {"minus huge", -1e300},
                          {"tiny", 1e-300},
                          {"float max", 3.4028234663852886e38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(static_cast<double>(accel::floatBelow(c.x)), c.x);
        EXPECT_GE(static_cast<double>(accel::floatAbove(c.x)), c.x);
        EXPECT_FALSE(std::isnan(accel::floatBelow(c.x)));
    }
    EXPECT_EQ(0.5f, accel::floatBelow(0.5));
    EXPECT_EQ(0.5f, accel::floatAbove(0.5));
    EXPECT_EQ(std::nextafter(accel::floatBelow(1.0 / 3), 1.0f), accel::floatAbove(1.0 / 3));
}

// The node ray the AVX2 walk makes, all three axes at once, is the constructor's bit for bit
// (padding included), over components that round up, down, not at all, to zeros of either
// sign, beyond the float range, infinite and not a number.
TEST(NodeRayTest, Avx2RayIsTheConstructorsBitForBit) {
#ifdef ORV_NODE_TEST_X86
    if (accel::widestSimdPath() != accel::SimdPath::Avx2) {
        GTEST_SKIP() << "this processor lacks AVX2";
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.5,     1.0 / 3, -0.1,  -1.0 / 3, 0.0,      -0.0,   1e-300,
                             -1e-300, 1e-40,   1e300, -1e300,   3.4e38,   3.5e38, -3.5e38,
                             inf,     -inf,    nan,   7.25,     -1234.567};
    std::mt19937 gen(testSeeds({99})[0]);
    std::uniform_int_distribution<size_t> pick(0, std::size(values) - 1);
    std::uniform_real_distribution<double> u(-50, 50);
    for (int k = 0; k < 4000; ++k) {
        SCOPED_TRACE(k);
        double origin[3], inverse[3];
        for (int a = 0; a < 3; ++a) {
            // Mostly plain values, often one of the list.
            origin[a] = k % 3 == 0 ? u(gen) : values[pick(gen)];
            inverse[a] = k % 5 == 0 ? 1.0 / u(gen) : 1.0 / values[pick(gen)];
        }
        const accel::NodeRay expected(origin, inverse);
        const accel::NodeRay actual = accel::avx2NodeRay(origin, inverse);
        EXPECT_EQ(0, std::memcmp(&expected, &actual, sizeof expected))
            << origin[0] << " " << origin[1] << " " << origin[2] << " / " << inverse[0] << " "
            << inverse[1] << " " << inverse[2];
    }
#else
    GTEST_SKIP() << "no AVX2 code on this processor family";
#endif
}

// A slot is left out of a node's test exactly when its child and count are both 0: unused
// slots repeat the first box (the ray meets it) and are never reported, while a leaf whose
// first entry is 0 is. Every kernel, over nodes of one to eight used slots.
TEST(NodeTestTest, UnusedSlotsAreLeftOutAndLeavesAtEntryZeroKept) {
    using Kernel = int (*)(const accel::NodeRay&, const accel::WideNode&, float, float*);
    struct Path {
        const char* name;
        Kernel test;
        bool runs;
    };
    std::vector<Path> paths = {{"portable", accel::portableNodeTest, true}};
#ifdef ORV_NODE_TEST_X86
    paths.push_back({"sse2", accel::sse2NodeTest, true});
    paths.push_back(
        {"avx2", accel::avx2NodeTest, accel::widestSimdPath() == accel::SimdPath::Avx2});
#endif
    const accel::NodeRay ray(Ray(Vec3(0, 0, -10), Vec3(0, 0, 1)));
    for (int used = 1; used <= accel::NodeWidth; ++used) {
        accel::WideNode node{};
        for (int k = 0; k < accel::NodeWidth; ++k) {
            // Every box, used or not, lies across the ray's path.
            for (int a = 0; a < 3; ++a) {
                node.lo[a][k] = -1.0f - static_cast<float>(k);
                node.hi[a][k] = 1.0f + static_cast<float>(k);
            }
            const bool holds = k < used;
            // Slot 0 a leaf at entry 0, odd slots nodes, even ones leaves.
            node.child[k] = holds ? static_cast<uint32_t>(k) : 0;
            node.count[k] = holds && k % 2 == 0 ? 3 : 0;
        }
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(path.name) + ", used " + std::to_string(used));
            if (!path.runs) {
                continue;
            }
            alignas(32) float tNear[accel::NodeWidth];
            EXPECT_EQ((1 << used) - 1, path.test(ray, node, HUGE_VALF, tNear));
            EXPECT_EQ(static_cast<uint32_t>(used), node.used());
        }
    }
}

}  // namespace

TEST(HitSearchTest, LopsidedScenesAgreeWithTheLoop) {
    // Spheres growing geometrically along a line: the cheapest splits peel off the largest
    // ones, so the hierarchy is deep on one side and its boxes differ in size by
    // orders of magnitude. A large floor adds the box that covers all the others.
    const unsigned seed = testSeeds({4242})[0];
    SCOPED_TRACE(seedTrace(seed));
    RandomScene random(seed);
    SceneBuilder& b = random.builder;
    double x = 0.5;
    for (int k = 0; k < 160; ++k) {
        b.sphere({x, 0.3 * (k % 3), -0.2 * (k % 5)}, 0.02 * x, MaterialRecipe());
        x *= 1.08;
    }
    b.square(translation({0, -1, 0}) * rotation({1, 0, 0}, -90) * scaling({3000, 3000, 1}),
             MaterialRecipe());
    const Scene& scene = b.prepared();
    int hits = 0;
    for (int n = 0; n < 4000; ++n) {
        const Vec3 origin(random.uniform(-5, x), random.uniform(-3, 30), random.uniform(-30, 30));
        const Vec3 target(random.uniform(0, x), random.uniform(-1, 1), random.uniform(-1, 1));
        const Vec3 d = target - origin;
        if (length(d) == 0) {
            continue;
        }
        hits += expectSameHit(scene, Ray(origin, normalize(d)));
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(hits, 2000);
}
