// The walk of the hierarchy with box-pair leaves.
#include "scene/accel/box_pair_hierarchy.h"
#include "scene/accel/box_pair_leaves.h"
#include "scene/accel/walk_paths.h"
#include "scene/accel/wide_walk.h"

namespace accel {

// Answers a query for one ray by passing it to walk, instantiated for a node test. The unboxed
// objects go first, so a hit among them already shortens the search through the boxes. Nodes and
// leaves then share one NearestHit, whose cut shrinks as hits are found.
bool BoxPairHierarchy::nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                                  MappedRayCache& mapped, double tMax) const {
    return walkOnNodeTestPath(*this, WalkQuery{ray, hitRecord, working, mapped, tMax});
}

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
    // Entries without nodes mean a single root leaf. It starts at place 0, which is even, as the
    // pairing in testLeaf needs.
    if (nodes.empty()) {
        leaves.testLeaf(0, static_cast<uint32_t>(order.size()));
    } else {
        walkWideNodes<Nodes>(nodes, nodeRay, nearest, leaves);
    }
    return nearest.found();
}

}  // namespace accel
