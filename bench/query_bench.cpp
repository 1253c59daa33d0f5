// Micro-benchmarks of the nearest-hit query: the hierarchy, the scene's dispatch, the plain loop.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_scenes.h"
#include "scene/accel/build_hit_search.h"
#include "scene/scene.h"

namespace {

/// A prepared scene with its primary rays and one shadow ray per primary hit.
struct Prepared {
    std::unique_ptr<Scene> scene;
    std::vector<Ray> primary;
    std::vector<Ray> shadow;
};

// Width of the primary-ray grid; the plain loop gets a coarser one, it is that much slower.
constexpr int HierarchyWidth = 192;
constexpr int LoopWidth = 48;

enum Kind { Spheres = 0, Mesh = 1 };

/// Scenes are built once per process and kept: building the 100k mesh takes a while.
const Prepared& prepared(int kind, int size, int width) {
    static std::map<std::pair<std::pair<int, int>, int>, Prepared> cache;
    auto key = std::make_pair(std::make_pair(kind, size), width);
    auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second;
    }
    Prepared p;
    p.scene = kind == Spheres ? bench::sphereGrid(size) : bench::blobMesh(size);
    p.scene->prepareScene(accel::buildHitSearch);
    p.primary = bench::primaryRays(*p.scene, width);
    p.shadow = bench::shadowRays(*p.scene, p.primary);
    return cache.emplace(key, std::move(p)).first->second;
}

/// One of Scene's own queries of a ray and a record.
using Member = bool (Scene::*)(const Ray&, Intersection&) const;

/// Query is a Member, or any callable taking (scene, ray, record).
template <typename Query>
void runQuery(benchmark::State& state, const std::vector<Ray>& rays, const Scene& scene,
              Query query) {
    Intersection rec;
    size_t hits = 0;
    for (auto _ : state) {
        for (const Ray& r : rays) {
            hits += std::invoke(query, scene, r, rec) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rays.size()));
    state.counters["rays"] = static_cast<double>(rays.size());
}

/// The argument is the scene's size: the grid side or the face count.
void hierarchyPrimary(benchmark::State& state, Kind kind) {
    const Prepared& p = prepared(kind, static_cast<int>(state.range(0)), HierarchyWidth);
    runQuery<Member>(state, p.primary, *p.scene, &Scene::intersectWithHierarchy);
}

void hierarchyShadow(benchmark::State& state, Kind kind) {
    const Prepared& p = prepared(kind, static_cast<int>(state.range(0)), HierarchyWidth);
    runQuery<Member>(state, p.shadow, *p.scene, &Scene::intersectWithHierarchy);
}

void scenePrimary(benchmark::State& state, Kind kind) {
    const Prepared& p = prepared(kind, static_cast<int>(state.range(0)), HierarchyWidth);
    // Dispatched as batch mode's settings choose, onto the hierarchy.
    static const RenderSettings batch = RenderSettings::batch(0);
    runQuery(state, p.primary, *p.scene, [](const Scene& s, const Ray& r, Intersection& rec) {
        return s.intersect(r, rec, batch);
    });
}

void loopPrimary(benchmark::State& state, Kind kind) {
    const Prepared& p = prepared(kind, static_cast<int>(state.range(0)), LoopWidth);
    runQuery<Member>(state, p.primary, *p.scene, &Scene::intersectWithLoop);
}

/// Preparation (sorting the objects and building the hierarchy) of a freshly built scene.
void prepare(benchmark::State& state, Kind kind) {
    const int size = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Scene> scene =
            kind == Spheres ? bench::sphereGrid(size) : bench::blobMesh(size);
        state.ResumeTiming();
        scene->prepareScene(accel::buildHitSearch);
        benchmark::DoNotOptimize(scene->hitSearch.get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK_CAPTURE(hierarchyPrimary, spheres, Spheres)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK_CAPTURE(hierarchyPrimary, mesh, Mesh)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(hierarchyShadow, spheres, Spheres)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK_CAPTURE(hierarchyShadow, mesh, Mesh)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(scenePrimary, spheres, Spheres)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK_CAPTURE(scenePrimary, mesh, Mesh)->Arg(10000)->Arg(100000);
BENCHMARK_CAPTURE(loopPrimary, spheres, Spheres)->Arg(10)->Arg(30)->Arg(100);
BENCHMARK_CAPTURE(loopPrimary, mesh, Mesh)->Arg(10000);
BENCHMARK_CAPTURE(prepare, spheres, Spheres)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(prepare, mesh, Mesh)->Arg(100000)->Unit(benchmark::kMillisecond);
