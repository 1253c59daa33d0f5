// The walk of the hierarchy with packet leaves.
#include "scene/accel/packet_hierarchy.h"
#include "scene/accel/packet_leaves.h"
#include "scene/accel/walk_paths.h"
#include "scene/accel/wide_walk.h"

namespace accel {

bool PacketHierarchy::nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                                 MappedRayCache& mapped, double tMax) const {
    return walkOnNodeTestPath(*this, WalkQuery{ray, hitRecord, working, mapped, tMax});
}

template <class Nodes>
__attribute__((always_inline)) inline bool PacketHierarchy::walk(const WalkQuery& query) const {
    NearestHit<true> nearest(query.hitRecord, query.working, query.mapped, query.tMax);
    for (const ListedObject& listed : unboxed) {
        nearest.testObject(listed);
    }
    RaySlab r;
    Nodes::reciprocals(query.ray, r);
    const NodeRay nodeRay = Nodes::nodeRay(r);
    // Most rays reach a packet, and the faces of a mesh share its node: mapping the ray into
    // it now lets the square root and the division run alongside the first node tests
    // instead of holding up the first leaf. The cache hands the same mapping on. A packet
    // left without faces (all of them without area) has no node. The same for a wide object
    // most rays test, in the cache's other slot.
    mapEarly(query.mapped);
    Leaves<Nodes> leaves{*this, r, nearest, nullptr, nullptr, PacketRay()};
    if (nodes.empty()) {
        leaves.testLeaf(rootLeaf, 0);
    } else {
        walkWideNodes<Nodes>(nodes, nodeRay, nearest, leaves);
    }
    return nearest.found();
}

}  // namespace accel
