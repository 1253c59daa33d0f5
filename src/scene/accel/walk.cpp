// The walk: nearest hit first, children in order of where the ray enters their boxes. It is
// compiled once per instruction set of the node test, so that each node is tested in place.
#include <cstring>

#include "scene/accel/box_tests.h"
#include "scene/accel/node_test.h"
#include "scene/accel/object_bvh.h"
#include "scene/accel/simd_path.h"
#include "scene/accel/wide_node.h"
#include "scene/scene_element.h"

namespace {

using accel::NodeRay;
using accel::RaySlab;
using accel::searchLimit;
using accel::slab;
using accel::slabPair;
using accel::WideNode;

// A wide node is at least one binary level below its parent and leaves at most seven siblings
// pending, which bounds the stack.
constexpr int StackSize =
    (accel::NodeWidth - 1) * (ObjectBvh::AreaSplitDepth + 32) + accel::NodeWidth;

// The exact boxes of a flat list tested four at a time by Quad (slabQuad or slabQuadAvx2): a
// bit per box the ray meets no later than the cut, with where it enters each in tNear.
using QuadTest = int (*)(const RaySlab&, const double (*)[8], const double (*)[8], int, double,
                         double*);
template <QuadTest Quad>
__attribute__((always_inline)) inline uint32_t sweepInQuads(const RaySlab& r,
                                                            const ObjectBvh::BoxOct* boxes,
                                                            uint32_t octs, double cut,
                                                            double* tNear) {
    uint32_t met = 0;
    for (uint32_t k = 0; k < octs; ++k) {
        for (int at = 0; at < 8; at += 4) {
            met |= static_cast<uint32_t>(
                       Quad(r, boxes[k].lo, boxes[k].hi, at, cut, tNear + 8 * k + at))
                   << (8 * k + at);
        }
    }
    return met;
}

// The node tests a walk is compiled with, and the sweep of a flat list's exact boxes.
struct PortableNodes {
    static void reciprocals(const Ray& ray, RaySlab& r) {
        for (int a = 0; a < 3; ++a) {
            r.origin[a] = ray.origin[a];
            r.inverse[a] = 1.0 / ray.direction[a];
        }
    }
    static NodeRay nodeRay(const RaySlab& r) { return NodeRay(r.origin, r.inverse); }
    static int test(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
        return accel::portableNodeTest(r, n, cut, tNear);
    }
    static uint32_t sweep(const RaySlab& r, const ObjectBvh::BoxOct* boxes, uint32_t octs,
                          double cut, double* tNear) {
        return sweepInQuads<accel::slabQuad>(r, boxes, octs, cut, tNear);
    }
};

#ifdef ORV_NODE_TEST_X86
struct Sse2Nodes : PortableNodes {
    static int test(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
        return accel::sse2NodeTest(r, n, cut, tNear);
    }
};

struct Avx2Nodes {
    // The three divisions in one.
    __attribute__((target("avx2"))) static void reciprocals(const Ray& ray, RaySlab& r) {
        const __m256d inverse = _mm256_div_pd(
            _mm256_set1_pd(1.0),
            _mm256_setr_pd(ray.direction[0], ray.direction[1], ray.direction[2], 1.0));
        _mm_storeu_pd(r.inverse, _mm256_castpd256_pd128(inverse));
        _mm_store_sd(r.inverse + 2, _mm256_extractf128_pd(inverse, 1));
        for (int a = 0; a < 3; ++a) {
            r.origin[a] = ray.origin[a];
        }
    }
    __attribute__((target("avx2"))) static NodeRay nodeRay(const RaySlab& r) {
        return accel::avx2NodeRay(r.origin, r.inverse);
    }
    __attribute__((target("avx2"))) static int test(const NodeRay& r, const WideNode& n, float cut,
                                                    float* tNear) {
        return accel::avx2NodeTest(r, n, cut, tNear);
    }
    __attribute__((target("avx2"))) static uint32_t sweep(const RaySlab& r,
                                                          const ObjectBvh::BoxOct* boxes,
                                                          uint32_t octs, double cut,
                                                          double* tNear) {
        if (accel::wideFlatSweep()) {
            return accel::slabOctsAvx512(r, boxes[0].lo[0], octs, cut, tNear);
        }
        return sweepInQuads<accel::slabQuadAvx2>(r, boxes, octs, cut, tNear);
    }
};
#endif

}  // namespace

/// The walk, one instance per node test. The AVX2 one is flattened so that the node test and
/// the inline steps around it are compiled for AVX2 inside it; nothing it inlines is emitted
/// out of line for other code to link to.
struct ObjectBvh::Walk {
    template <class Nodes>
    __attribute__((always_inline)) static inline bool run(
        const ObjectBvh& bvh, const std::vector<const Geometry*>& objects, const Ray& ray,
        Intersection& hitRecord, Intersection& working, MappedRayCache& mapped, double tMax);

    static bool portable(const ObjectBvh& bvh, const std::vector<const Geometry*>& objects,
                         const Ray& ray, Intersection& hitRecord, Intersection& working,
                         MappedRayCache& mapped, double tMax) {
        return run<PortableNodes>(bvh, objects, ray, hitRecord, working, mapped, tMax);
    }
#ifdef ORV_NODE_TEST_X86
    static bool sse2(const ObjectBvh& bvh, const std::vector<const Geometry*>& objects,
                     const Ray& ray, Intersection& hitRecord, Intersection& working,
                     MappedRayCache& mapped, double tMax) {
        return run<Sse2Nodes>(bvh, objects, ray, hitRecord, working, mapped, tMax);
    }
    __attribute__((target("avx2"), flatten)) static bool avx2(
        const ObjectBvh& bvh, const std::vector<const Geometry*>& objects, const Ray& ray,
        Intersection& hitRecord, Intersection& working, MappedRayCache& mapped, double tMax) {
        return run<Avx2Nodes>(bvh, objects, ray, hitRecord, working, mapped, tMax);
    }
#endif
};

template <class Nodes>
bool ObjectBvh::Walk::run(const ObjectBvh& bvh, const std::vector<const Geometry*>& objects,
                          const Ray& ray, Intersection& hitRecord, Intersection& working,
                          MappedRayCache& mapped, double tMax) {
    bool found = false;
    uint32_t bestPosition = 0;
    // How far along the ray a box may start and still hold something nearer than the best
    // hit so far (or tMax), and the same in single precision, rounded up so that no box the
    // exact cut admits is dropped; both updated with every better hit. A flat list's sweep
    // reads only the exact one.
    double cut = searchLimit(tMax);
    const bool flatSweep = bvh.flat;
    float nodeCut = flatSweep ? 0.0f : accel::floatAbove(cut);
    auto keep = [&](uint32_t position) {
        bestPosition = position;
        found = true;
        cut = searchLimit(hitRecord.t < tMax ? hitRecord.t : tMax);
        if (!flatSweep) {
            nodeCut = accel::floatAbove(cut);
        }
    };

    // The object's own test; the normal is mapped to the world only for a hit that is kept.
    auto test = [&](const Geometry* g, uint32_t position) {
        const MappedRay& local = mapped.forNode(*g->transform);
        working.material.reset();
        if (!g->localIntersect(local.ray, working)) {
            return;
        }
        const double t = Geometry::worldT(local, working.t);
        // The plain loop keeps the earliest of equal hits, so ties go to the lower position.
        // A hit beyond tMax is never recorded: if the nearest hit lies there, none is reported.
        if (!(t <= tMax)) {
            return;
        }
        if (!found || t < hitRecord.t || (t == hitRecord.t && position < bestPosition)) {
            g->toWorld(local, working);
            hitRecord = working;
            keep(position);
        }
    };

    // An entry with a triangle record is tested from the record alone; its face is reached
    // only to complete a hit that beats the best so far.
    const TriangleRecord* const records = bvh.triangles.empty() ? nullptr : bvh.triangles.data();
    auto testRecord = [&](const TriangleRecord& record, uint32_t k, const MappedRay& local) {
        TriangleHit hit;
        if (!intersectTriangle(record, local.ray, hit)) {
            return;
        }
        // The t the face records (its rounded local t over the ray's length), compared as
        // test() compares it.
        const double t = hit.t / local.length;
        if (!(t <= tMax)) {
            return;
        }
        const uint32_t position = bvh.order[k];
        if (!found || t < hitRecord.t || (t == hitRecord.t && position < bestPosition)) {
            // Completed in place: the record is written whole, as a copy of it would be.
            hitRecord.material.reset();
            bvh.leafObjects[k]->finishTriangleHit(record, hit, local, hitRecord);
            keep(position);
        }
    };
    auto testTriangle = [&](uint32_t k) {
        const TriangleRecord& record = records[k];
        testRecord(record, k, mapped.forNode(*record.node));
    };

    auto testEntry = [&](uint32_t k) {
        if (records == nullptr || records[k].axis == TriangleRecord::NotATriangle) {
            test(bvh.leafObjects[k], bvh.order[k]);
        } else {
            testTriangle(k);
        }
    };

    for (uint32_t position : bvh.alwaysTested) {
        test(objects[position], position);
    }
    if (bvh.order.empty()) {
        return found;
    }
    RaySlab r;
    Nodes::reciprocals(ray, r);
    // A packet's faces pass a single-precision filter first; the exact test, on a record
    // worked out again from the face's corners, decides for those it keeps.
    // Read when the first packet is reached: many rays reach none.
    accel::LeafFilter leafFilter = nullptr;
    const Transform* packetNode = nullptr;
    accel::PacketRay packetRay;
    auto testPacket = [&](const accel::LeafPacket& packet) {
        if (packet.lanes == 0) {
            return;
        }
        // A face the filter keeps is looked up among the leaf's entries: their objects and
        // list positions are asked for while the filter runs.
        __builtin_prefetch(&bvh.leafObjects[packet.first]);
        __builtin_prefetch(&bvh.order[packet.first]);
        const MappedRay& local = mapped.forNode(*packet.node);
        if (packet.node != packetNode) {
            packetNode = packet.node;
            packetRay = accel::PacketRay(local.ray);
            if (leafFilter == nullptr) {
                leafFilter = accel::leafFilter();
            }
        }
        int kept = leafFilter(packetRay, packet, accel::packetCut(cut, local.length));
        // A face kept is likely hit, and a hit is finished through the face.
        for (int rest = kept; rest != 0; rest &= rest - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(rest));
            packet.prefetchCorners(lane);
            __builtin_prefetch(bvh.leafObjects[packet.first + packet.offset[lane]]);
        }
        while (kept != 0) {
            const int lane = __builtin_ctz(static_cast<unsigned>(kept));
            kept &= kept - 1;
            const uint32_t k = packet.first + packet.offset[lane];
            TriangleRecord record;
            if (!packet.record(lane, record)) {
                bvh.leafObjects[k]->triangleRecord(record);
            }
            testRecord(record, k, local);
        }
    };
    // Tests the entries of a leaf, each against the best hit so far: from their packets when
    // the hierarchy has them, otherwise two boxes at a time and then their objects.
    auto testOthers = [&](uint32_t otherFirst) {
        for (uint32_t i = otherFirst;; ++i) {
            const accel::LeafPackets::Other& other = bvh.packets.others[i];
            double tNear, tFar;
            if (slab(r, other.lo, other.hi, tNear, tFar) && tNear <= cut) {
                test(bvh.leafObjects[other.entry], bvh.order[other.entry]);
            }
            if (other.last) {
                break;
            }
        }
    };
    auto testLeaf = [&](uint32_t first, uint32_t count) {
        if (!bvh.packets.empty()) {
            if (first & accel::LeafPackets::OthersOnly) {
                // No faces: a lone entry (a floor beside a mesh) is tested at once, since its
                // box is the leaf's.
                const uint32_t at = first & ~accel::LeafPackets::OthersOnly;
                const accel::LeafPackets::Other& other = bvh.packets.others[at];
                if (other.last) {
                    test(bvh.leafObjects[other.entry], bvh.order[other.entry]);
                } else {
                    testOthers(at);
                }
                return;
            }
            // The leaf's child index is its first packet's; ask for all of its lines at once.
            const accel::LeafPacket* packet = bvh.packets.packets.data() + first;
            const char* line = reinterpret_cast<const char*>(packet);
            for (size_t at = 0; at < sizeof(accel::LeafPacket); at += 64) {
                __builtin_prefetch(line + at);
            }
            __builtin_prefetch(line + sizeof(accel::LeafPacket) - 1);
            const uint32_t otherFirst = packet->other;
            for (;; ++packet) {
                testPacket(*packet);
                if (packet->last) {
                    break;
                }
            }
            if (otherFirst != accel::LeafPackets::None) {
                testOthers(otherFirst);
            }
            return;
        }
        // The objects of a large scene are rarely in the cache: ask for all of the leaf's at
        // once, so that their loads overlap while the boxes are tested.
        for (uint32_t k = first; k < first + count; ++k) {
            const char* object = reinterpret_cast<const char*>(bvh.leafObjects[k]);
            __builtin_prefetch(object);
            __builtin_prefetch(object + 64);
        }
        for (uint32_t k = first; k < first + count; k += 2) {
            const BoxPair& pair = bvh.leafBoxes[k / 2];
            double tNear[2];
            int mask = slabPair(r, pair.lo, pair.hi, tNear);
            mask &= static_cast<int>(tNear[0] <= cut) | static_cast<int>(tNear[1] <= cut) << 1;
            if (k + 1 >= first + count) {
                mask &= 1;
            }
            if (mask & 1) {
                test(bvh.leafObjects[k], bvh.order[k]);
            }
            // The first test may have moved the cut.
            if ((mask & 2) && tNear[1] <= cut) {
                test(bvh.leafObjects[k + 1], bvh.order[k + 1]);
            }
        }
    };

    if (bvh.flat) {
        // Every box in one sweep; the objects whose box the ray meets in the order it meets
        // them, until the best hit lies before the next box.
        uint32_t candidate[FlatLimit];
        double candidateNear[FlatLimit];
        alignas(64) double tNear[FlatLimit];
        uint32_t met = Nodes::sweep(r, bvh.flatBoxes.data(),
                                    static_cast<uint32_t>(bvh.flatBoxes.size()), cut, tNear) &
                       bvh.flatMask;
        int n = 0;
        while (met != 0) {
            const uint32_t j = static_cast<uint32_t>(__builtin_ctz(met));
            met &= met - 1;
            int at = n++;
            while (at > 0 && candidateNear[at - 1] > tNear[j]) {
                candidate[at] = candidate[at - 1];
                candidateNear[at] = candidateNear[at - 1];
                --at;
            }
            candidate[at] = j;
            candidateNear[at] = tNear[j];
        }
        for (int i = 0; i < n && candidateNear[i] <= cut; ++i) {
            testEntry(candidate[i]);
        }
        return found;
    }
    const NodeRay nodeRay = Nodes::nodeRay(r);
    if (!bvh.packets.empty()) {
        // Most rays reach a packet, and the faces of a mesh share its node: mapping the ray
        // into it now lets the square root and the division run alongside the first node
        // tests instead of holding up the first leaf. The cache hands the same mapping on.
        // A packet left without faces (all of them without area) has no node. The same for
        // a wide object most rays test, in the cache's other slot.
        const Transform* first = bvh.packets.packets.front().node;
        if (first != nullptr && bvh.earlyOther != nullptr) {
            mapped.prepare(*first, *bvh.earlyOther);
        } else if (first != nullptr) {
            mapped.forNode(*first);
        } else if (bvh.earlyOther != nullptr) {
            mapped.forNode(*bvh.earlyOther);
        }
    }
    if (bvh.rootLeaf) {
        testLeaf(bvh.rootFirst, bvh.rootCount);
        return found;
    }

    struct Pending {
        uint32_t index;  ///< node, or first entry of a leaf
        uint32_t count;  ///< 0 for a node
        float tNear;
    };
    Pending stack[StackSize];
    int top = 0;
    // The node or leaf at hand: the nearest child of the last node, or the nearest pending.
    uint32_t index = 0;
    uint32_t count = 0;
    for (;;) {
        if (count > 0) {
            testLeaf(index, count);
        } else {
            const WideNode& node = bvh.nodes[index];
            alignas(32) float tNear[accel::NodeWidth];
            int mask = Nodes::test(nodeRay, node, nodeCut, tNear);
            if (!bvh.packets.empty()) {
                // The first packets of the leaves met are read soon after, and in a large
                // mesh they are rarely in the cache.
                for (int rest = mask; rest != 0; rest &= rest - 1) {
                    const int k = __builtin_ctz(static_cast<unsigned>(rest));
                    if (node.count[k] > 0 && !(node.child[k] & accel::LeafPackets::OthersOnly)) {
                        const char* line = reinterpret_cast<const char*>(
                            bvh.packets.packets.data() + node.child[k]);
                        for (size_t at = 0; at < sizeof(accel::LeafPacket); at += 64) {
                            __builtin_prefetch(line + at);
                        }
                    }
                }
            }
            if (mask != 0) {
                const int first = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                if (mask == 0) {
                    index = node.child[first];
                    count = node.count[first];
                    continue;
                }
                // Two or more: the nearest goes on at once, the others wait farthest first.
                // A key is the entry parameter with its lowest bits replaced by the slot, so
                // that the keys order the slots by where the ray enters them (the parameters
                // are not negative, so their bits order as they do).
                uint32_t keys[accel::NodeWidth];
                int n = 0;
                auto keyOf = [&](int k) {
                    uint32_t bits;
                    std::memcpy(&bits, &tNear[k], sizeof bits);
                    return (bits & ~7u) | static_cast<uint32_t>(k);
                };
                keys[n++] = keyOf(first);
                while (mask != 0) {
                    const int k = __builtin_ctz(static_cast<unsigned>(mask));
                    mask &= mask - 1;
                    const uint32_t key = keyOf(k);
                    int at = n++;
                    while (at > 0 && keys[at - 1] < key) {
                        keys[at] = keys[at - 1];
                        --at;
                    }
                    keys[at] = key;
                }
                for (int i = 0; i < n - 1; ++i) {
                    const int k = static_cast<int>(keys[i] & 7u);
                    stack[top++] = {node.child[k], node.count[k], tNear[k]};
                }
                const int nearest = static_cast<int>(keys[n - 1] & 7u);
                index = node.child[nearest];
                count = node.count[nearest];
                continue;
            }
        }
        // The nearest pending entry whose box starts before the cut.
        for (;;) {
            if (top == 0) {
                return found;
            }
            const Pending& p = stack[--top];
            if (p.tNear <= nodeCut) {
                index = p.index;
                count = p.count;
                break;
            }
        }
    }
}

bool ObjectBvh::intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                          Intersection& hitRecord, Intersection& working, MappedRayCache& mapped,
                          double tMax) const {
    switch (accel::nodeTestPath()) {
#ifdef ORV_NODE_TEST_X86
        case accel::NodeTestPath::Avx2:
            return Walk::avx2(*this, objects, ray, hitRecord, working, mapped, tMax);
        case accel::NodeTestPath::Sse2:
            return Walk::sse2(*this, objects, ray, hitRecord, working, mapped, tMax);
#endif
        default:
            return Walk::portable(*this, objects, ray, hitRecord, working, mapped, tMax);
    }
}
