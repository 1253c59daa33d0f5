// The single-precision packet filter never drops a face the exact test hits: seeded random
// faces and rays aimed at their edges, vertices and insides, grazing, from far away, at huge
// and tiny scales and on slivers, on every filter path.
#include "scene/accel/leaf_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "scene/triangle_record.h"
#include "support/seed.h"

namespace {

using accel::LeafFilterPath;

class LeafFilterPathTest : public ::testing::TestWithParam<LeafFilterPath> {
protected:
    void SetUp() override {
        previous = accel::leafFilterPath();
        accel::forceLeafFilterPath(GetParam());
        if (accel::leafFilterPath() != GetParam()) {
            GTEST_SKIP() << "this processor lacks the path";
        }
    }
    void TearDown() override { accel::forceLeafFilterPath(previous); }

    LeafFilterPath previous = LeafFilterPath::Portable;
};

/// How the faces and rays of a case are drawn.
struct Case {
    const char* name;
    double scale;     ///< size of the faces
    double offset;    ///< distance of the faces from the local origin
    double distance;  ///< distance of the ray origins from their target
    double sliver;    ///< 0, or how close the third vertex comes to the first edge
    double grazing;   ///< 0, or how close the directions come to the face's plane
};

const Case Cases[] = {
    {"plain", 1, 0, 5, 0, 0},
    {"small faces far out", 1e-3, 50, 3, 0, 0},
    {"tiny", 1e-7, 1e-6, 1e-4, 0, 0},
    {"at the nearest parameter hit", 1e-3, 1, 1.00001e-5, 0, 0},
    {"huge", 1e7, 1e8, 1e8, 0, 0},
    {"beyond the covered range", 1e9, 1e10, 1e9, 0, 0},
    {"far origins", 1, 10, 1e7, 0, 0},
    {"slivers", 1, 3, 4, 1e-9, 0},
    {"near slivers", 1, 3, 4, 1e-4, 0},
    {"grazing", 1, 2, 6, 0, 1.5e-5},
    {"nearly grazing", 1, 2, 6, 0, 1e-3},
};

Vec3 randomUnit(std::mt19937& gen) {
    std::normal_distribution<double> g;
    for (;;) {
        const Vec3 v(g(gen), g(gen), g(gen));
        if (length(v) > 1e-3) {
            return normalize(v);
        }
    }
}

/// A face of the case: three vertices around a random point.
void randomFace(const Case& c, std::mt19937& gen, Vec3& A, Vec3& B, Vec3& C) {
    std::uniform_real_distribution<double> u(-1, 1);
    const Vec3 centre = c.offset * Vec3(u(gen), u(gen), u(gen));
    A = centre + c.scale * Vec3(u(gen), u(gen), u(gen));
    B = centre + c.scale * Vec3(u(gen), u(gen), u(gen));
    if (c.sliver > 0) {
        const double s = 0.5 * (u(gen) + 1);
        C = A + s * (B - A) + c.sliver * c.scale * randomUnit(gen);
    } else {
        C = centre + c.scale * Vec3(u(gen), u(gen), u(gen));
    }
}

/// A point of the face the ray is aimed at: a vertex, a point on an edge, or inside.
Vec3 target(std::mt19937& gen, const Vec3& A, const Vec3& B, const Vec3& C) {
    std::uniform_real_distribution<double> u(0, 1);
    const Vec3 corner[3] = {A, B, C};
    const int kind = static_cast<int>(gen() % 3);
    const int i = static_cast<int>(gen() % 3);
    const Vec3& P = corner[i];
    const Vec3& Q = corner[(i + 1) % 3];
    if (kind == 0) {
        return P;
    }
    const double s = u(gen);
    if (kind == 1) {
        return P + s * (Q - P);
    }
    const double r = u(gen) * (1 - s);
    return P + s * (Q - P) + r * (corner[(i + 2) % 3] - P);
}

/// A ray toward a point of the face, from in front or behind, grazing if the case says so.
Ray aimedRay(const Case& c, std::mt19937& gen, const Vec3& A, const Vec3& B, const Vec3& C) {
    const Vec3 aim = target(gen, A, B, C);
    Vec3 normal = normalize(cross(B - A, C - A));
    if (!std::isfinite(normal.x)) {
        normal = randomUnit(gen);
    }
    Vec3 away = randomUnit(gen);
    if (c.grazing > 0) {
        // In the plane, tilted off it by about the grazing angle.
        Vec3 inPlane = away - dot(away, normal) * normal;
        if (length(inPlane) < 1e-6) {
            inPlane = normalize(B - A);
        }
        away = normalize(normalize(inPlane) + c.grazing * (gen() % 2 ? 1.0 : -1.0) * normal);
    }
    const Vec3 origin = aim + c.distance * away;
    return Ray(origin, normalize(aim - origin));
}

TEST_P(LeafFilterPathTest, NeverDropsAFaceTheExactTestHits) {
    const accel::LeafFilter filter = accel::leafFilter();
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        const unsigned seed = static_cast<unsigned>(testing_support::testSeed(2411));
        SCOPED_TRACE(testing_support::seedTrace(seed));
        std::mt19937 gen(seed);
        int hits = 0, dropped = 0;
        for (int round = 0; round < 4000; ++round) {
            // Four faces in a packet; rays aimed at each in turn.
            accel::LeafPacket packet;
            TriangleRecord records[accel::PacketWidth];
            Vec3 corners[accel::PacketWidth][3];
            for (int lane = 0; lane < accel::PacketWidth; ++lane) {
                Vec3* v = corners[lane];
                randomFace(c, gen, v[0], v[1], v[2]);
                records[lane] = TriangleRecord::of(v[0], v[1], v[2]);
                if (records[lane].axis < TriangleRecord::Degenerate) {
                    packet.setLane(lane, records[lane], lane);
                }
            }
            for (int aimed = 0; aimed < accel::PacketWidth; ++aimed) {
                const Vec3* v = corners[aimed];
                const Ray ray = aimedRay(c, gen, v[0], v[1], v[2]);
                const accel::PacketRay packetRay(ray);
                for (int lane = 0; lane < accel::PacketWidth; ++lane) {
                    TriangleHit hit;
                    if (!intersectTriangle(records[lane], ray, hit)) {
                        continue;
                    }
                    ++hits;
                    // With no cut, and with the tightest cut that still admits the hit.
                    const float cuts[] = {std::numeric_limits<float>::infinity(),
                                          accel::packetCut(hit.t, 1.0)};
                    for (float cut : cuts) {
                        if (!(filter(packetRay, packet, cut) >> lane & 1)) {
                            ++dropped;
                            ADD_FAILURE() << "dropped lane " << lane << " at t " << hit.t;
                        }
                    }
                }
            }
            if (dropped > 5) {
                return;
            }
        }
        EXPECT_GT(hits, 1000);
    }
}

TEST_P(LeafFilterPathTest, DropsFacesTheRayClearlyMisses) {
    // Faces of unit size around the origin; rays from 5 away aimed 3 beside them, toward
    // their backs, or at them with a cut before them.
    const accel::LeafFilter filter = accel::leafFilter();
    std::mt19937 gen(2412);
    const Case plain = Cases[0];
    int kept = 0, tried = 0;
    for (int round = 0; round < 2000; ++round) {
        Vec3 A, B, C;
        randomFace(plain, gen, A, B, C);
        const TriangleRecord record = TriangleRecord::of(A, B, C);
        accel::LeafPacket packet;
        packet.setLane(0, record, 0);
        const Vec3 n = record.unitNormal;
        const Vec3 centre = (A + B + C) / 3;
        const Vec3 front = centre + 5 * n;
        struct Miss {
            Ray ray;
            float cut;
        } misses[] = {
            {Ray(front, normalize(centre + 3 * normalize(cross(n, B - A)) - front)), 1e30f},
            {Ray(centre - 5 * n, n), 1e30f},
            {Ray(front, -1 * n), 4.0f},
        };
        for (const Miss& m : misses) {
            TriangleHit hit;
            ASSERT_FALSE(intersectTriangle(record, m.ray, hit) && hit.t <= m.cut);
            kept += filter(accel::PacketRay(m.ray), packet, m.cut) & 1;
            ++tried;
        }
    }
    EXPECT_EQ(0, kept) << "of " << tried;
}

TEST_P(LeafFilterPathTest, OutOfRangeNumbersGoToTheExactTest) {
    const accel::LeafFilter filter = accel::leafFilter();
    // A face beyond the covered range is kept for any ray, even one that misses it.
    const TriangleRecord far =
        TriangleRecord::of(Vec3(1e12, 0, 0), Vec3(1e12, 1, 0), Vec3(1e12, 0, 1));
    const TriangleRecord near = TriangleRecord::of(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    accel::LeafPacket packet;
    packet.setLane(0, far, 0);
    packet.setLane(1, near, 1);
    EXPECT_EQ(1, packet.exact);
    const Ray away(Vec3(0, 0, -5), Vec3(0, 0, -1));
    EXPECT_EQ(1, filter(accel::PacketRay(away), packet, 1e30f));
    // A ray from beyond the range passes every lane.
    const Ray distant(Vec3(0, 0, 1e13), Vec3(0, 0, -1));
    EXPECT_EQ(3, filter(accel::PacketRay(distant), packet, 1e30f));
    // A face the ray meets is kept with the exact one.
    const Ray atNear(Vec3(0.2, 0.2, 5), Vec3(0, 0, -1));
    EXPECT_EQ(3, filter(accel::PacketRay(atNear), packet, 1e30f));
}

/// Faces and rays at the edges of what the filter's error bounds cover.
struct EdgeCase {
    const char* name;
    double scale;     ///< size of the faces
    double offset;    ///< distance of the faces from the local origin
    bool rangeEdge;   ///< faces' coordinates pinned just below 2^32
    double sliver;    ///< 0, or how close the third vertex comes to the first edge
    int approach;     ///< 0 any direction, 1 dn just below -SurfaceEpsilon, 2 t just at it
    double distance;  ///< distance of the ray origins from their target (approach 0 and 1)
    double stretch;   ///< largest departure of the direction's length from 1
    double length;    ///< largest factor between local and world parameters
};

const EdgeCase EdgeCases[] = {
    {"coordinates just below 2^32", 1, 0, true, 0, 0, 10, 0, 1},
    {"big faces just below 2^32", 1e6, 0, true, 0, 0, 1e7, 0, 1},
    {"grazing just below 2^32", 1, 0, true, 0, 1, 5, 0, 1},
    {"tiny faces far out", 1e-5, 1e8, false, 0, 0, 1, 0, 1},
    {"tiny slivers far out", 1e-4, 1e7, false, 1e-6, 0, 2, 0, 1},
    {"far origins, tiny faces", 1e-3, 10, false, 0, 0, 4e9, 0, 1},
    {"dn just below the one-sided limit", 1, 3, false, 0, 1, 4, 0, 1},
    {"dn just below the limit on slivers", 1, 3, false, 1e-7, 1, 4, 0, 1},
    {"t just at SurfaceEpsilon", 1, 2, false, 0, 2, 0, 0, 1},
    {"t just at SurfaceEpsilon, tiny faces", 1e-4, 1e-3, false, 0, 2, 0, 0, 1},
    {"directions barely of length 1", 1, 5, false, 0, 0, 7, 9e-10, 1},
    {"local parameters far from world ones", 1, 5, false, 0, 0, 7, 0, 1e6},
};

TEST_P(LeafFilterPathTest, NeverDropsAHitAtTheEdgesOfTheCoveredRange) {
    const accel::LeafFilter filter = accel::leafFilter();
    for (const EdgeCase& c : EdgeCases) {
        SCOPED_TRACE(c.name);
        const unsigned seed = static_cast<unsigned>(testing_support::testSeed(2413));
        SCOPED_TRACE(testing_support::seedTrace(seed));
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1), unit(0, 1);
        auto logUniform = [&](double lo, double hi) {
            return std::exp(std::log(lo) + unit(gen) * (std::log(hi) - std::log(lo)));
        };
        int hits = 0, dropped = 0;
        for (int round = 0; round < 12000 && dropped < 5; ++round) {
            Vec3 centre = c.offset * Vec3(u(gen), u(gen), u(gen));
            if (c.rangeEdge) {
                for (int i = 0; i < 3; ++i) {
                    if (gen() % 2) {
                        centre[i] =
                            (u(gen) < 0 ? -1 : 1) * (0x1p32 - 2 * c.scale - unit(gen) * 0x1p20);
                    }
                }
            }
            Vec3 A = centre + c.scale * Vec3(u(gen), u(gen), u(gen));
            Vec3 B = centre + c.scale * Vec3(u(gen), u(gen), u(gen));
            Vec3 C = c.sliver > 0 ? A + unit(gen) * (B - A) + c.sliver * c.scale * randomUnit(gen)
                                  : centre + c.scale * Vec3(u(gen), u(gen), u(gen));
            const TriangleRecord record = TriangleRecord::of(A, B, C);
            if (record.axis >= TriangleRecord::Degenerate) {
                continue;
            }
            accel::LeafPacket packet;
            packet.setLane(0, record, 0);
            const Vec3 aim = target(gen, A, B, C);
            const Vec3 n = record.unitNormal;
            Vec3 d = randomUnit(gen);
            if (dot(d, n) > 0) {
                d = -1 * d;
            }
            if (c.approach == 1) {
                const Vec3 side = normalize(d - dot(d, n) * n);
                const double dn = -SurfaceEpsilon * (1 + logUniform(1e-15, 1e-3));
                d = normalize(std::sqrt(1 - dn * dn) * side + dn * n);
            }
            const double distance = c.approach == 2
                                        ? SurfaceEpsilon * (1 + u(gen) * logUniform(1e-16, 1e-8))
                                        : c.distance * logUniform(1e-3, 1);
            const Vec3 origin = aim - distance * d;
            if (c.stretch > 0) {
                d = (1 + u(gen) * c.stretch) * d;
            }
            const Ray ray(origin, d);
            TriangleHit hit;
            if (!intersectTriangle(record, ray, hit)) {
                continue;
            }
            ++hits;
            // The walk's cut for a hit at world parameter hit.t / length, and the tightest one.
            const double length = c.length > 1 ? logUniform(1 / c.length, c.length) : 1;
            const float cuts[] = {std::numeric_limits<float>::infinity(),
                                  accel::packetCut(hit.t / length, length),
                                  accel::packetCut(hit.t, 1.0)};
            const accel::PacketRay packetRay(ray);
            for (float cut : cuts) {
                if (!(filter(packetRay, packet, cut) & 1)) {
                    ++dropped;
                    ADD_FAILURE() << "dropped at t " << hit.t << " with cut " << cut;
                }
            }
        }
        EXPECT_GT(hits, 500);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LeafFilterPathTest,
                         ::testing::Values(LeafFilterPath::Avx2, LeafFilterPath::Sse2,
                                           LeafFilterPath::Portable),
                         [](const ::testing::TestParamInfo<LeafFilterPath>& path) {
                             switch (path.param) {
                                 case LeafFilterPath::Avx2:
                                     return std::string("Avx2");
                                 case LeafFilterPath::Sse2:
                                     return std::string("Sse2");
                                 default:
                                     return std::string("Portable");
                             }
                         });

}  // namespace
