// The walk over eight-wide nodes for several neighbouring rays at once: one path through the
// nodes, a mask of the rays still active at each, every ray's boxes tested as its own walk
// tests them.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "scene/accel/box_tests.h"
#include "scene/accel/nearest_hit.h"
#include "scene/accel/wide_node.h"
#include "scene/accel/wide_walk.h"
#include "scene/hit_search.h"
#include "scene/ray_packet.h"

namespace accel {

/// Sets up ray k of the packet as its own walk sets it up before the nodes (the rays in order,
/// from the first): its best hit, with the objects without a finite box tested, its slab and
/// its ray prepared for Nodes' test. Returns the best hit.
template <class Nodes>
__attribute__((always_inline)) inline NearestHit<true>& startRay(
    int k, const HitPacket& packet, const std::vector<ListedObject>& unboxed, double tMax,
    InPlace<NearestHit<true>, MaxPacketRays>& nearest, RaySlab* slabs, NodeRay* nodeRays) {
    NearestHit<true>& best =
        nearest.make(packet.hitRecords[k], packet.working[k], *packet.mapped[k], tMax);
    for (const ListedObject& listed : unboxed) {
        best.testObject(listed);
    }
    Nodes::reciprocals(packet.rays[k], slabs[k]);
    nodeRays[k] = Nodes::nodeRay(slabs[k]);
    return best;
}

/// A child waiting on the packet walk's stack, with the rays that met its box and where each
/// of them enters it (only those rays' entries are set).
struct PendingRays {
    float tNear[MaxPacketRays];
    uint32_t index;  ///< node, or first entry of a leaf
    uint32_t count;  ///< 0 for a node
    uint32_t rays;   ///< a bit per ray
};

/// Walks the nodes (root first) for the rays of mask `rays` (a bit each), ray r prepared for
/// Nodes' test in nodeRays[r]. A node is tested against every ray of the mask it was reached
/// with, each ray with its own cut (group.nodeCut(r)), so that a ray meets exactly the boxes
/// its own walk would meet before that cut; the children met by any ray are visited nearest
/// first by the earliest entry among their rays, each with the rays that met it. Leaves go to
/// group.testLeaf(first, count, rays), each ray's mask of boxes met at a node to
/// group.metBoxes(r, mask) at once, and a node's mask of children met by any ray to
/// group.metChildren(node, mask) before they are visited. A pending child is taken up only
/// with the rays whose cut does not lie before where they enter it.
///
/// Every ray is tested against every leaf its own walk would test before the hit it ends
/// with, and the tests only ever keep a better hit, so each ray ends with exactly its own
/// walk's hit whatever the order the packet takes.
template <class Nodes, class Group>
__attribute__((always_inline)) inline void walkWideNodesTogether(const std::vector<WideNode>& nodes,
                                                                 const NodeRay* nodeRays,
                                                                 uint32_t rays, Group& group) {
    PendingRays stack[WalkStackSize];
    int top = 0;
    uint32_t index = 0, count = 0, atRays = rays;
    for (;;) {
        if (count > 0) {
            group.testLeaf(index, count, atRays);
        } else {
            const WideNode& node = nodes[index];
            alignas(32) float tNear[MaxPacketRays][NodeWidth];
            // Per child: the rays that met it, and the earliest entry among them.
            uint32_t childRays[NodeWidth] = {0, 0, 0, 0, 0, 0, 0, 0};
            float nearest[NodeWidth];
            for (int k = 0; k < NodeWidth; ++k) {
                nearest[k] = std::numeric_limits<float>::infinity();
            }
            int met = 0;
            for (uint32_t rest = atRays; rest != 0; rest &= rest - 1) {
                const int r = __builtin_ctz(rest);
                const int mask = Nodes::test(nodeRays[r], node, group.nodeCut(r), tNear[r]);
                group.metBoxes(r, mask);
                met |= mask;
                for (int m = mask; m != 0; m &= m - 1) {
                    const int k = __builtin_ctz(static_cast<unsigned>(m));
                    childRays[k] |= 1u << r;
                    nearest[k] = tNear[r][k] < nearest[k] ? tNear[r][k] : nearest[k];
                }
            }
            group.metChildren(node, met);
            if (met != 0 && (met & (met - 1)) == 0) {
                const int k = __builtin_ctz(static_cast<unsigned>(met));
                index = node.child[k];
                count = node.count[k];
                atRays = childRays[k];
                continue;
            }
            if (met != 0) {
                // Ordered by the earliest entry among their rays, the farthest pushed first.
                uint32_t keys[NodeWidth];
                const int n = keysFarthestFirst(met, nearest, keys);
                for (int i = 0; i < n - 1; ++i) {
                    const int k = static_cast<int>(keys[i] & 7u);
                    PendingRays& p = stack[top++];
                    // Ray by ray, as they are read back: one wide copy of narrow stores would
                    // wait for all of them.
                    for (uint32_t each = childRays[k]; each != 0; each &= each - 1) {
                        const int r = __builtin_ctz(each);
                        p.tNear[r] = tNear[r][k];
                    }
                    p.index = node.child[k];
                    p.count = node.count[k];
                    p.rays = childRays[k];
                }
                const int k = static_cast<int>(keys[n - 1] & 7u);
                index = node.child[k];
                count = node.count[k];
                atRays = childRays[k];
                continue;
            }
        }
        // The nearest pending child, with the rays whose cut still lies beyond its box's start.
        for (;;) {
            if (top == 0) {
                return;
            }
            const PendingRays& p = stack[--top];
            uint32_t live = 0;
            for (uint32_t rest = p.rays; rest != 0; rest &= rest - 1) {
                const int r = __builtin_ctz(rest);
                live |= static_cast<uint32_t>(p.tNear[r] <= group.nodeCut(r)) << r;
            }
            if (live != 0) {
                index = p.index;
                count = p.count;
                atRays = live;
                break;
            }
        }
    }
}

}  // namespace accel
