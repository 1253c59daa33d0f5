// Micro-benchmarks of each primitive's local hit test and of the world-space test around it.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "math/matrix.h"
#include "scene/accel/build_hit_search.h"
#include "scene/scene.h"
#include "scene/shapes/box.h"
#include "scene/shapes/cone.h"
#include "scene/shapes/cylinder.h"
#include "scene/shapes/sphere.h"
#include "scene/shapes/square.h"
#include "scene/shapes/trimesh.h"

namespace {

constexpr size_t RayCount = 4096;

/// Rays from points on a sphere of radius 3 aimed at random points of the cube [-1, 1]^3,
/// so that every shape sees a mix of hits and misses from all sides. Fixed seed.
std::vector<Ray> localRays() {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Ray> rays;
    rays.reserve(RayCount);
    while (rays.size() < RayCount) {
        const Vec3 p(u(gen), u(gen), u(gen));
        if (lengthSquared(p) > 1 || lengthSquared(p) < 1e-6) {
            continue;
        }
        const Vec3 origin = 3.0 * normalize(p);
        const Vec3 target(u(gen), u(gen), u(gen));
        rays.emplace_back(origin, normalize(target - origin));
    }
    return rays;
}

/// A scene holding one shape of each kind and a one-face mesh, all under one node.
struct ShapeScene {
    Scene scene;
    Transform* node = nullptr;
    const Geometry* sphere = nullptr;
    const Geometry* box = nullptr;
    const Geometry* square = nullptr;
    const Geometry* cylinder = nullptr;
    const Geometry* cone = nullptr;
    const Geometry* face = nullptr;

    explicit ShapeScene(const Mat4& placement) {
        node = scene.getTransformRoot()->makeChild(placement);
        sphere = add(std::make_unique<Sphere>(&scene, material()));
        box = add(std::make_unique<Box>(&scene, material()));
        square = add(std::make_unique<Square>(&scene, material()));
        cylinder = add(std::make_unique<Cylinder>(&scene, material()));
        cone = add(std::make_unique<Cone>(&scene, material(), 1.0, 1.0, 0.25, true));
        auto mesh = std::make_unique<Trimesh>(&scene, material());
        mesh->setTransform(node);
        // A face tilted toward the rays' mean direction, so that about half of them hit.
        mesh->addVertex(Vec3(-1, -1, 0.3));
        mesh->addVertex(Vec3(1, -1, -0.3));
        mesh->addVertex(Vec3(0, 1, 0));
        mesh->addFace(0, 1, 2);
        face = mesh->faces.front();
        scene.addObject(std::move(mesh));
        scene.prepareScene(accel::buildHitSearch);
    }

    static std::unique_ptr<Material> material() { return std::make_unique<Material>(); }

    const Geometry* add(std::unique_ptr<Geometry> g) {
        g->setTransform(node);
        const Geometry* raw = g.get();
        scene.addObject(std::move(g));
        return raw;
    }
};

ShapeScene& identityScene() {
    static ShapeScene s(Mat4{});
    return s;
}

/// Scaled, turned and moved: the world-space test has a real mapping to do.
ShapeScene& placedScene() {
    const double c = 0.8, s = 0.6;  // a turn about z by about 36.9 degrees
    static ShapeScene scene(Mat4({1.5 * c, -0.7 * s, 0, 0.25}, {1.5 * s, 0.7 * c, 0, -0.5},
                                 {0, 0, 1.2, 0.1}, {0, 0, 0, 1}));
    return scene;
}

enum Shape { SphereShape, BoxShape, SquareShape, CylinderShape, ConeShape, FaceShape };

const Geometry* pick(ShapeScene& s, Shape which) {
    const Geometry* shapes[] = {s.sphere, s.box, s.square, s.cylinder, s.cone, s.face};
    return shapes[which];
}

/// Runs the rays through the shape's own test or through the world-space one.
void runTest(benchmark::State& state, const Geometry& shape, bool world) {
    const std::vector<Ray> rays = localRays();
    Intersection rec;
    size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& r : rays) {
            hits += (world ? shape.intersect(r, rec) : shape.localIntersect(r, rec)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rays.size()));
    state.counters["hit_rate"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations() * rays.size());
}

/// The local test straight on the shape, the rays already in its own coordinates.
void localTest(benchmark::State& state, Shape which) {
    runTest(state, *pick(identityScene(), which), false);
}

/// The world-space test through a scaled, turned and moved node: mapping plus local test.
void worldTest(benchmark::State& state, Shape which) {
    runTest(state, *pick(placedScene(), which), true);
}

}  // namespace

BENCHMARK_CAPTURE(localTest, sphere, SphereShape);
BENCHMARK_CAPTURE(localTest, box, BoxShape);
BENCHMARK_CAPTURE(localTest, square, SquareShape);
BENCHMARK_CAPTURE(localTest, cylinder, CylinderShape);
BENCHMARK_CAPTURE(localTest, cone, ConeShape);
BENCHMARK_CAPTURE(localTest, trimesh_face, FaceShape);
BENCHMARK_CAPTURE(worldTest, sphere, SphereShape);
BENCHMARK_CAPTURE(worldTest, box, BoxShape);
BENCHMARK_CAPTURE(worldTest, square, SquareShape);
BENCHMARK_CAPTURE(worldTest, cylinder, CylinderShape);
BENCHMARK_CAPTURE(worldTest, cone, ConeShape);
BENCHMARK_CAPTURE(worldTest, trimesh_face, FaceShape);
