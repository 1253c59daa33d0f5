// Micro-benchmarks of the hierarchy's parts: the node test on each path, the leaf box test, the
// leaf's face test and packet test, and the build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_scenes.h"
#include "scene/accel/box_tests.h"
#include "scene/accel/build_hit_search.h"
#include "scene/accel/leaf_packet.h"
#include "scene/accel/mesh_faces.h"
#include "scene/accel/node_test.h"
#include "scene/accel/wide_node.h"
#include "scene/scene.h"
#include "scene/triangle_record.h"

namespace {

constexpr size_t Count = 1024;

/// Random unit rays from points inside [-4, 4]^3. Fixed seed.
std::vector<Ray> randomRays() {
    std::mt19937 gen(777);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Ray> rays;
    while (rays.size() < Count) {
        const Vec3 d(u(gen), u(gen), u(gen));
        if (lengthSquared(d) > 1 || lengthSquared(d) < 1e-6) {
            continue;
        }
        rays.emplace_back(Vec3(4 * u(gen), 4 * u(gen), 4 * u(gen)), normalize(d));
    }
    return rays;
}

/// The slab form (origin and reciprocal direction) of randomRays().
std::vector<accel::RaySlab> randomSlabs() {
    const std::vector<Ray> rays = randomRays();
    std::vector<accel::RaySlab> slabs(Count);
    for (size_t k = 0; k < Count; ++k) {
        for (int a = 0; a < 3; ++a) {
            slabs[k].origin[a] = rays[k].origin[a];
            slabs[k].inverse[a] = 1.0 / rays[k].direction[a];
        }
    }
    return slabs;
}

/// Nodes of eight random boxes inside [-4, 4]^3, each up to 2 wide.
std::vector<accel::WideNode> randomNodes() {
    std::mt19937 gen(778);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<accel::WideNode> nodes(Count);
    for (accel::WideNode& n : nodes) {
        for (int k = 0; k < accel::NodeWidth; ++k) {
            for (int a = 0; a < 3; ++a) {
                const double c = 4 * u(gen);
                const double h = std::abs(u(gen));
                n.lo[a][k] = accel::floatBelow(c - h);
                n.hi[a][k] = accel::floatAbove(c + h);
            }
            n.child[k] = 0;
            n.count[k] = 1;
        }
    }
    return nodes;
}

void nodeTest(benchmark::State& state, accel::NodeTestPath path) {
    const accel::NodeTestPath previous = accel::nodeTestPath();
    accel::forceNodeTestPath(path);
    if (accel::nodeTestPath() != path) {
        accel::forceNodeTestPath(previous);
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    const std::vector<Ray> rays = randomRays();
    std::vector<accel::NodeRay> prepared;
    for (const Ray& r : rays) {
        prepared.emplace_back(r);
    }
    const std::vector<accel::WideNode> nodes = randomNodes();
    const accel::NodeTest test = accel::nodeTest();
    alignas(32) float tNear[accel::NodeWidth];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test(prepared[i % Count], nodes[(i * 7) % Count], tNear));
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    accel::forceNodeTestPath(previous);
}
BENCHMARK_CAPTURE(nodeTest, avx2, accel::NodeTestPath::Avx2);
BENCHMARK_CAPTURE(nodeTest, sse2, accel::NodeTestPath::Sse2);
BENCHMARK_CAPTURE(nodeTest, portable, accel::NodeTestPath::Portable);

/// Preparing a ray for the node test: the constructor's roundings one axis after the other,
/// and the AVX2 walk's three at once.
void nodeRaySetup(benchmark::State& state, bool wide) {
#ifdef ORV_NODE_TEST_X86
    if (wide && accel::widestSimdPath() != accel::SimdPath::Avx2) {
        state.SkipWithError("this processor lacks AVX2");
        return;
    }
#else
    if (wide) {
        state.SkipWithError("no AVX2 code on this processor family");
        return;
    }
#endif
    const std::vector<accel::RaySlab> slabs = randomSlabs();
    size_t i = 0;
    for (auto _ : state) {
        const accel::RaySlab& r = slabs[i % Count];
#ifdef ORV_NODE_TEST_X86
        if (wide) {
            benchmark::DoNotOptimize(accel::avx2NodeRay(r.origin, r.inverse));
        } else {
            benchmark::DoNotOptimize(accel::NodeRay(r.origin, r.inverse));
        }
#else
        benchmark::DoNotOptimize(accel::NodeRay(r.origin, r.inverse));
#endif
        benchmark::ClobberMemory();
        ++i;
    }
}
BENCHMARK_CAPTURE(nodeRaySetup, scalar, false);
BENCHMARK_CAPTURE(nodeRaySetup, avx2, true);

/// The exact test of a leaf's padded boxes, two at a time.
void leafBoxTest(benchmark::State& state) {
    const std::vector<accel::RaySlab> slabs = randomSlabs();
    const std::vector<accel::WideNode> nodes = randomNodes();
    std::vector<accel::BoxPair> pairs(Count);
    for (size_t k = 0; k < Count; ++k) {
        for (int a = 0; a < 3; ++a) {
            for (int j = 0; j < 2; ++j) {
                pairs[k].lo[a][j] = nodes[k].lo[a][j];
                pairs[k].hi[a][j] = nodes[k].hi[a][j];
            }
        }
    }
    double tNear[2];
    size_t i = 0;
    for (auto _ : state) {
        const accel::BoxPair& p = pairs[(i * 7) % Count];
        benchmark::DoNotOptimize(accel::slabPair(slabs[i % Count], p.lo, p.hi, tNear));
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(leafBoxTest);

/// Rays from around a 10 000-face mesh toward its faces (about half of them front faces), and
/// the faces with their records, as the hierarchy's leaves hold them.
struct FaceTestSetup {
    std::unique_ptr<Scene> scene = bench::blobMesh(10000);
    std::vector<const Geometry*> faces;
    std::vector<TriangleRecord> records;
    std::vector<MappedRay> rays;
    /// The faces four at a time in list order (neighbours in the mesh), as a leaf holds them.
    std::vector<accel::LeafPacket> packets;

    FaceTestSetup() {
        scene->prepareScene(accel::buildHitSearch);
        for (const Geometry* g : scene->boundedObjects) {
            if (const TrimeshFace* face = accel::meshFace(*g)) {
                faces.push_back(g);
                records.push_back(accel::faceRecord(*face));
            }
        }
        std::mt19937 gen(779);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (size_t k = 0; k < Count; ++k) {
            const Geometry& face = *faces[(k * 37) % faces.size()];
            const Vec3 target = 0.5 * (face.worldBounds().min + face.worldBounds().max);
            const Vec3 origin = target + Vec3(4 * u(gen), 4 * u(gen), 4 * u(gen));
            rays.push_back(MappedRay::map(*face.transform, Ray(origin, target - origin)));
        }
        packets.resize((records.size() + accel::PacketWidth - 1) / accel::PacketWidth);
        for (size_t f = 0; f < records.size(); ++f) {
            accel::LeafPacket& p = packets[f / accel::PacketWidth];
            if (f % accel::PacketWidth == 0) {
                p.first = static_cast<uint32_t>(f);
                p.node = records[f].node;
            }
            if (records[f].axis < TriangleRecord::Degenerate) {
                p.setLane(static_cast<int>(f % accel::PacketWidth), records[f],
                          static_cast<uint32_t>(f));
            }
        }
    }
};

/// The leaf's test of a face from its record (the arithmetic alone, no finishing).
void faceTest(benchmark::State& state) {
    const FaceTestSetup setup;
    TriangleHit hit;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i % Count;
        benchmark::DoNotOptimize(intersectTriangle(setup.records[(k * 37) % setup.faces.size()],
                                                   setup.rays[k].ray, hit));
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(faceTest);

/// The same faces through the object (the plain loop's way): a virtual call, the record
/// worked out from the mesh's vertices, and the hit finished in world space.
void faceTestThroughObject(benchmark::State& state) {
    const FaceTestSetup setup;
    Intersection record;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i % Count;
        benchmark::DoNotOptimize(
            setup.faces[(k * 37) % setup.faces.size()]->intersectMapped(setup.rays[k], record));
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(faceTestThroughObject);

/// The four faces of a packet one by one (what a leaf of four did before its packet).
void faceTestOfFour(benchmark::State& state) {
    const FaceTestSetup setup;
    TriangleHit hit;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i % Count;
        const size_t first =
            (k * 37) % setup.faces.size() / accel::PacketWidth * accel::PacketWidth;
        for (size_t f = first; f < std::min(first + accel::PacketWidth, setup.records.size());
             ++f) {
            benchmark::DoNotOptimize(intersectTriangle(setup.records[f], setup.rays[k].ray, hit));
        }
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(faceTestOfFour);

/// The leaf's test of a packet of four faces on each path: the single-precision filter, then
/// the exact test of the faces it keeps (from their records: the arithmetic alone).
void packetTest(benchmark::State& state) {
    const FaceTestSetup setup;
    const auto path = static_cast<accel::LeafFilterPath>(state.range(0));
    const accel::LeafFilterPath previous = accel::leafFilterPath();
    accel::forceLeafFilterPath(path);
    if (accel::leafFilterPath() != path) {
        accel::forceLeafFilterPath(previous);
        state.SkipWithError("path not supported here");
        return;
    }
    const accel::LeafFilter filter = accel::leafFilter();
    std::vector<accel::PacketRay> rays;
    for (const MappedRay& r : setup.rays) {
        rays.emplace_back(r.ray);
    }
    const float cut = std::numeric_limits<float>::infinity();
    TriangleHit hit;
    size_t i = 0, kept = 0;
    for (auto _ : state) {
        const size_t k = i % Count;
        const accel::LeafPacket& p =
            setup.packets[(k * 37) % setup.faces.size() / accel::PacketWidth];
        int keep = filter(rays[k], p, cut);
        while (keep != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(keep));
            keep &= keep - 1;
            benchmark::DoNotOptimize(
                intersectTriangle(setup.records[p.first + p.offset[lane]], setup.rays[k].ray, hit));
            ++kept;
        }
        benchmark::ClobberMemory();
        ++i;
    }
    accel::forceLeafFilterPath(previous);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["kept"] = static_cast<double>(kept) / static_cast<double>(i);
}
BENCHMARK(packetTest)->Arg(0)->Arg(1)->Arg(2);

/// Building the hierarchy over the faces and floor of a mesh scene, on all cores.
void build(benchmark::State& state) {
    std::unique_ptr<Scene> scene = bench::blobMesh(static_cast<int>(state.range(0)));
    scene->prepareScene(accel::buildHitSearch);
    for (auto _ : state) {
        std::unique_ptr<HitSearch> search = accel::buildHitSearch(scene->boundedObjects);
        benchmark::DoNotOptimize(search.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(build)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
