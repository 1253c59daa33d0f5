// Neighbouring rays traced together get exactly the hit each gets alone: object, t and normal
// to the bit, on random scenes of spheres, boxes and meshes on a floor, with packets whose rays
// start on different objects, miss everything, or meet coincident objects at equal t.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scene/accel/box_pair_hierarchy.h"
#include "scene/accel/build_hit_search.h"
#include "scene/accel/leaf_packet.h"
#include "scene/accel/node_test.h"
#include "scene/accel/packet_hierarchy.h"
#include "scene/scene.h"
#include "scene/shapes/box.h"
#include "scene/shapes/trimesh.h"
#include "support/printers.h"
#include "support/random_draws.h"
#include "support/scene_builder.h"
#include "support/seed.h"

namespace {

using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::rotation;
using testing_support::scaling;
using testing_support::SceneBuilder;
using testing_support::seedTrace;
using testing_support::translation;

std::string describe(const Ray& ray, int k) {
    std::ostringstream out;
    out.precision(17);
    out << "ray " << k << " " << testing_support::describeRay(ray);
    return out.str();
}

/// A random scene: a floor square, spheres, boxes and bumpy closed meshes, some of each
/// repeated at the very same place (coincident objects, hit at equal t).
class PacketScene : public testing_support::RandomDraws {
public:
    SceneBuilder builder;
    /// Points on the objects' surfaces, for rays that leave them.
    std::vector<Vec3> surfacePoints;

    explicit PacketScene(unsigned seed) : RandomDraws(seed) {}

    void floor() {
        builder.square(translation({0, 0, -6}) * scaling({40, 40, 1}),
                       MaterialRecipe().diffuse(grey(0.4)));
    }
    void spheres(int count, bool twins) {
        for (int i = 0; i < count; ++i) {
            const Vec3 c = point(5);
            const double r = uniform(0.1, 1.2);
            builder.sphere(c, r, MaterialRecipe().diffuse(grey(0.5)));
            if (twins && i % 4 == 0) {
                builder.sphere(c, r, MaterialRecipe().diffuse(grey(0.6)));
            }
            surfacePoints.push_back(c + r * direction());
        }
    }
    void boxes(int count) {
        for (int i = 0; i < count; ++i) {
            const Vec3 c = point(5);
            builder.add<Box>(translation(c) * rotation(direction(), uniform(0, 180)) *
                                 scaling({uniform(0.2, 2), uniform(0.2, 2), uniform(0.2, 2)}),
                             MaterialRecipe().diffuse(grey(0.3)));
        }
    }
    /// A closed bumpy sphere of 2 x rings x (rings - 1) faces around c, under a transform of
    /// its own; twice at the same place when twin.
    void mesh(int rings, const Vec3& c, double radius, bool perVertex, bool twin) {
        const Mat4 local = translation(c) * rotation(direction(), uniform(0, 180));
        std::vector<double> bump((rings + 1) * rings);
        for (double& b : bump) {
            b = radius * uniform(0.85, 1.15);
        }
        for (int copy = 0; copy < (twin ? 2 : 1); ++copy) {
            Trimesh& m = builder.add<Trimesh>(local, MaterialRecipe().diffuse(grey(0.5)));
            for (int i = 0; i <= rings; ++i) {
                const double theta = M_PI * i / rings;
                for (int j = 0; j < rings; ++j) {
                    const double phi = 2 * M_PI * j / rings;
                    const double r = i == 0 || i == rings ? radius : bump[i * rings + j];
                    const Vec3 p(r * std::sin(theta) * std::cos(phi),
                                 r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
                    m.addVertex(p);
                    if (copy == 0 && (i * rings + j) % 17 == 0) {
                        surfacePoints.push_back(transformPoint(local, p));
                    }
                }
            }
            for (int i = 0; i < rings; ++i) {
                for (int j = 0; j < rings; ++j) {
                    const int a = i * rings + j, b = i * rings + (j + 1) % rings;
                    const int cc = a + rings, d = b + rings;
                    // Faces outward (counter-clockwise seen from outside); the poles' faces
                    // with two equal corners stay in as faces without area.
                    m.addFace(a, cc, d);
                    m.addFace(a, d, b);
                }
            }
            if (perVertex) {
                for (size_t v = 0; v < m.vertices.size(); ++v) {
                    m.addNormal(direction());
                    m.addMaterial(std::make_unique<Material>(
                        MaterialRecipe().diffuse(Vec3(uniform(0, 1), uniform(0, 1), 0.5))));
                }
            } else {
                m.computeVertexNormals();
            }
        }
    }
    const Scene& prepared() { return builder.prepared(); }
};

/// Kinds of packet: one eye through eight neighbouring pixels; rays leaving points on the
/// objects toward one light; and rays of all sorts mixed (from the surfaces, from outside,
/// pointing away from everything).
enum class PacketKind { Camera, TowardLight, Mixed };

std::vector<Ray> makePacket(PacketScene& s, PacketKind kind, int n) {
    std::vector<Ray> rays;
    switch (kind) {
        case PacketKind::Camera: {
            const Vec3 eye(s.uniform(-2, 2), s.uniform(-2, 2), 14);
            const Vec3 look = normalize(Vec3(s.uniform(-0.3, 0.3), s.uniform(-0.3, 0.3), -1));
            const double step = s.uniform(1e-4, 0.02);
            for (int k = 0; k < n; ++k) {
                rays.emplace_back(eye, normalize(look + Vec3(step * (k % 4), step * (k / 4), 0)));
            }
            break;
        }
        case PacketKind::TowardLight: {
            const Vec3 light = s.point(12);
            for (int k = 0; k < n; ++k) {
                const Vec3& p = s.surfacePoints[std::uniform_int_distribution<size_t>(
                    0, s.surfacePoints.size() - 1)(s.rng)];
                const Vec3 L = normalize(light - p);
                rays.emplace_back(p + SurfaceEpsilon * L, L);
            }
            break;
        }
        case PacketKind::Mixed:
            for (int k = 0; k < n; ++k) {
                switch (std::uniform_int_distribution<int>(0, 3)(s.rng)) {
                    case 0:
                        rays.emplace_back(s.surfacePoints[std::uniform_int_distribution<size_t>(
                                              0, s.surfacePoints.size() - 1)(s.rng)],
                                          s.direction());
                        break;
                    case 1:
                        rays.emplace_back(s.point(8), s.direction());
                        break;
                    case 2:
                        // Far out and away from the scene: a miss.
                        rays.emplace_back(Vec3(0, 0, 100),
                                          normalize(Vec3(s.uniform(-1, 1), s.uniform(-1, 1), 1)));
                        break;
                    default: {
                        const Vec3 o = s.point(8);
                        rays.emplace_back(o, normalize(s.point(4) - o));
                    }
                }
            }
            break;
    }
    return rays;
}

/// Every ray of the packet against its own query: whether, what, where and with which normal
/// it hits, and the own material of a mesh hit.
void expectPacketMatchesSingle(const Scene& scene, const std::vector<Ray>& rays,
                               const RenderSettings& settings) {
    const int n = static_cast<int>(rays.size());
    std::vector<Intersection> together(n);
    std::unique_ptr<bool[]> found(new bool[n]);
    scene.intersectPacket(rays.data(), n, together.data(), found.get(), settings);
    for (int k = 0; k < n; ++k) {
        Intersection alone;
        const bool hit = scene.intersect(rays[k], alone, settings);
        ASSERT_EQ(hit, found[k]) << describe(rays[k], k);
        if (!hit) {
            continue;
        }
        EXPECT_EQ(alone.object, together[k].object) << describe(rays[k], k);
        EXPECT_EQ(alone.t, together[k].t) << describe(rays[k], k);
        EXPECT_EQ(alone.N, together[k].N) << describe(rays[k], k);
        ASSERT_EQ(alone.material.has_value(), together[k].material.has_value())
            << describe(rays[k], k);
        if (alone.material) {
            EXPECT_EQ(alone.material->diffuse, together[k].material->diffuse)
                << describe(rays[k], k);
        }
    }
}

struct SceneCase {
    const char* name;
    void (*build)(PacketScene&);
};

const SceneCase SceneCases[] = {
    {"mesh alone",
     [](PacketScene& s) {
         s.mesh(40, Vec3(0, 0, 0), 3, false, false);
         s.surfacePoints.push_back(Vec3(0, 0, 3));
     }},
    {"meshes, spheres and boxes on a floor",
     [](PacketScene& s) {
         s.floor();
         s.mesh(30, Vec3(-2, 0, 0), 2, false, false);
         s.mesh(12, Vec3(3, 1, -1), 1.5, true, false);
         s.spheres(20, false);
         s.boxes(10);
     }},
    {"coincident meshes and spheres",
     [](PacketScene& s) {
         s.floor();
         s.mesh(24, Vec3(0, 0, 0), 2.5, false, true);
         s.spheres(12, true);
     }},
    {"spheres and boxes only",
     [](PacketScene& s) {
         s.floor();
         s.spheres(60, true);
         s.boxes(20);
     }},
    {"a few objects",
     [](PacketScene& s) {
         s.floor();
         s.spheres(5, true);
         s.boxes(3);
     }},
};

void checkPackets(const char* path) {
    for (const SceneCase& c : SceneCases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed : {3u, 77u, 2027u}) {
            const unsigned used = static_cast<unsigned>(testing_support::testSeed(seed));
            SCOPED_TRACE(seedTrace(used));
            PacketScene s(used);
            c.build(s);
            const Scene& scene = s.prepared();
            RenderSettings settings;
            for (PacketKind kind :
                 {PacketKind::Camera, PacketKind::TowardLight, PacketKind::Mixed}) {
                SCOPED_TRACE(std::string(path) + ", packet kind " +
                             std::to_string(static_cast<int>(kind)));
                for (int p = 0; p < 60; ++p) {
                    // Full packets mostly, and every smaller size, and more than one packet's
                    // worth at once.
                    const int n = p % 10 == 9 ? 1 + p % 8 : p % 10 == 8 ? 13 : 8;
                    expectPacketMatchesSingle(scene, makePacket(s, kind, n), settings);
                    if (::testing::Test::HasFatalFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(PacketQueryTest, EveryRayGetsItsOwnHitOnEveryPath) {
    const struct {
        const char* name;
        accel::NodeTestPath path;
    } paths[] = {{"avx2", accel::NodeTestPath::Avx2},
                 {"sse2", accel::NodeTestPath::Sse2},
                 {"portable", accel::NodeTestPath::Portable}};
    const accel::NodeTestPath before = accel::nodeTestPath();
    const accel::LeafFilterPath filterBefore = accel::leafFilterPath();
    for (const auto& p : paths) {
        accel::forceNodeTestPath(p.path);
        accel::forceLeafFilterPath(p.path);
        checkPackets(p.name);
    }
    accel::forceNodeTestPath(before);
    accel::forceLeafFilterPath(filterBefore);
}

TEST(PacketQueryTest, PlainLoopAnswersRayByRay) {
    PacketScene s(11);
    SceneCases[1].build(s);
    const Scene& scene = s.prepared();
    RenderSettings settings;
    settings.accelerated = false;
    for (int p = 0; p < 20; ++p) {
        expectPacketMatchesSingle(scene, makePacket(s, PacketKind::Mixed, 8), settings);
    }
}

TEST(PacketQueryTest, HierarchiesTakeTheirPacketWalks) {
    // The scenes above must not all fall back to the loop of single queries.
    PacketScene mesh(5);
    SceneCases[0].build(mesh);
    EXPECT_NE(nullptr,
              dynamic_cast<const accel::PacketHierarchy*>(mesh.prepared().hitSearch.get()));
    PacketScene spheres(5);
    SceneCases[3].build(spheres);
    EXPECT_NE(nullptr,
              dynamic_cast<const accel::BoxPairHierarchy*>(spheres.prepared().hitSearch.get()));
}

}  // namespace
