// The flat sweep's walk: every box at once, then the objects in the order the ray meets them.
#include <type_traits>

#include "scene/accel/flat_sweep.h"
#include "scene/accel/walk_paths.h"

namespace accel {

bool FlatSweep::nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                           MappedRayCache& mapped, double tMax) const {
    const WalkQuery query{ray, hitRecord, working, mapped, tMax};
#ifdef ORV_NODE_TEST_X86
    if (nodeTestPath() == NodeTestPath::Avx2 && wideFlatSweep()) {
        return exactWalkAvx512(query);
    }
#endif
    return walkOnNodeTestPath(*this, query);
}

__attribute__((always_inline)) inline void FlatSweep::testEntry(uint32_t k,
                                                                NearestHit<true>& nearest) const {
    if (records.empty() || records[k].axis == TriangleRecord::NotATriangle) {
        nearest.testObject(entries[k]);
        return;
    }
    const TriangleRecord& record = records[k];
    nearest.testFace(record, static_cast<const TrimeshFace&>(*entries[k].object),
                     entries[k].position, nearest.mapped.forNode(*record.node));
}

namespace {

// The cut a box's entry parameter is held against: the exact one for the double-precision
// boxes, the one rounded up for the single-precision ones.
inline double cutFor(const NearestHit<true>& nearest, double) { return nearest.cut(); }
inline float cutFor(const NearestHit<true>& nearest, float) { return nearest.nodeCut(); }

}  // namespace

template <typename T>
__attribute__((always_inline)) inline void FlatSweep::testInOrder(uint32_t met, const T* tNear,
                                                                  NearestHit<true>& nearest) const {
    // The boxes met, in the order the ray enters them.
    uint32_t candidate[MaxEntries];
    T candidateNear[MaxEntries];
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
    for (int i = 0; i < n && candidateNear[i] <= cutFor(nearest, T()); ++i) {
        testEntry(candidate[i], nearest);
    }
}

#ifdef ORV_NODE_TEST_X86
// A walk of its own, so that the usual one stays as lean as it is without it.
__attribute__((target("avx2"), flatten)) bool FlatSweep::exactWalkAvx512(
    const WalkQuery& query) const {
    NearestHit<true> nearest(query.hitRecord, query.working, query.mapped, query.tMax);
    for (const ListedObject& listed : unboxed) {
        nearest.testObject(listed);
    }
    if (entries.empty()) {
        return nearest.found();
    }
    RaySlab r;
    Avx2Nodes::reciprocals(query.ray, r);
    alignas(64) double tNear[MaxEntries];
    const uint32_t met = slabOctsAvx512(r, boxes[0].lo[0], static_cast<uint32_t>(boxes.size()),
                                        nearest.cut(), tNear) &
                         mask;
    testInOrder(met, tNear, nearest);
    return nearest.found();
}
#endif

template <class Nodes>
__attribute__((always_inline)) inline bool FlatSweep::walk(const WalkQuery& query) const {
    NearestHit<true> nearest(query.hitRecord, query.working, query.mapped, query.tMax);
    for (const ListedObject& listed : unboxed) {
        nearest.testObject(listed);
    }
    if (entries.empty()) {
        return nearest.found();
    }
    RaySlab r;
    Nodes::reciprocals(query.ray, r);
    if constexpr (std::is_same<Nodes, PortableNodes>::value) {
        // The portable node test goes box by box; the exact boxes go two at a time.
        alignas(64) double tNear[MaxEntries];
        const uint32_t met = Nodes::sweep(r, boxes.data(), static_cast<uint32_t>(boxes.size()),
                                          nearest.cut(), tNear);
        testInOrder(met & mask, tNear, nearest);
        return nearest.found();
    }
    const NodeRay nodeRay = Nodes::nodeRay(r);
    alignas(32) float tNear[MaxEntries];
    uint32_t met = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        met |= static_cast<uint32_t>(
                   Nodes::test(nodeRay, nodes[i], nearest.nodeCut(), tNear + NodeWidth * i))
               << (NodeWidth * i);
    }
    testInOrder(met, tNear, nearest);
    return nearest.found();
}

}  // namespace accel
