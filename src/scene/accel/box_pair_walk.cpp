// The walk of the hierarchy with box-pair leaves.
#include "scene/accel/box_pair_hierarchy.h"
#include "scene/accel/walk_paths.h"
#include "scene/accel/wide_walk.h"

namespace accel {

bool BoxPairHierarchy::nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                                  MappedRayCache& mapped, double tMax) const {
    return walkOnNodeTestPath(*this, WalkQuery{ray, hitRecord, working, mapped, tMax});
}

/// The leaves as the node walk hands them over.
template <class Nodes>
struct BoxPairHierarchy::Leaves {
    const BoxPairHierarchy& h;
    const RaySlab& r;
    NearestHit<true>& nearest;

    void metChildren(const WideNode&, int) {}

    /// Tests the leaf's boxes two at a time, each against the best hit so far, and the objects
    /// of those the ray meets before it.
    __attribute__((always_inline)) void testLeaf(uint32_t first, uint32_t count) {
        // The objects of a large scene are rarely in the cache: ask for all of the leaf's at
        // once, so that their loads overlap while the boxes are tested.
        for (uint32_t k = first; k < first + count; ++k) {
            const char* object = reinterpret_cast<const char*>(h.leafObjects[k]);
            __builtin_prefetch(object);
            __builtin_prefetch(object + 64);
        }
        for (uint32_t k = first; k < first + count; k += 2) {
            const BoxPair& pair = h.leafBoxes[k / 2];
            double tNear[2];
            int mask = slabPair(r, pair.lo, pair.hi, tNear);
            mask &= static_cast<int>(tNear[0] <= nearest.cut()) |
                    static_cast<int>(tNear[1] <= nearest.cut()) << 1;
            if (k + 1 >= first + count) {
                mask &= 1;
            }
            if (mask & 1) {
                nearest.testObject(*h.leafObjects[k], h.order[k]);
            }
            // The first test may have moved the cut.
            if ((mask & 2) && tNear[1] <= nearest.cut()) {
                nearest.testObject(*h.leafObjects[k + 1], h.order[k + 1]);
            }
        }
    }
};

template <class Nodes>
__attribute__((always_inline)) inline bool BoxPairHierarchy::walk(const WalkQuery& query) const {
    NearestHit<true> nearest(query.hitRecord, query.working, query.mapped, query.tMax);
    for (const ListedObject& listed : unboxed) {
        nearest.testObject(listed);
    }
    if (order.empty()) {
        return nearest.found();
    }
    RaySlab r;
    Nodes::reciprocals(query.ray, r);
    const NodeRay nodeRay = Nodes::nodeRay(r);
    Leaves<Nodes> leaves{*this, r, nearest};
    if (nodes.empty()) {
        leaves.testLeaf(0, static_cast<uint32_t>(order.size()));
    } else {
        walkWideNodes<Nodes>(nodes, nodeRay, nearest, leaves);
    }
    return nearest.found();
}

}  // namespace accel
