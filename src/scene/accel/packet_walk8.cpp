// The walk of the hierarchy with packet leaves for up to eight neighbouring rays at once.
#include "scene/accel/packet_hierarchy.h"
#include "scene/accel/packet_leaves.h"
#include "scene/accel/walk_paths.h"
#include "scene/accel/wide_walk_packet.h"

namespace accel {

/// The leaves as the packet walk hands them over: each ray's leaves and best hit, as its own
/// walk keeps them.
template <class Nodes>
struct PacketHierarchy::LeavesTogether {
    InPlace<Leaves<Nodes>, MaxPacketRays>& leaves;
    InPlace<NearestHit<true>, MaxPacketRays>& nearest;
    const HitPacket& packet;
    /// The rays not yet mapped into the nodes most rays reach.
    uint32_t unmapped;

    float nodeCut(int r) const { return nearest[r].nodeCut(); }
    /// A ray is mapped once it meets a box: many rays of a frame miss the whole hierarchy, and
    /// need no mapping at all.
    void metBoxes(int r, int mask) {
        if (mask != 0 && (unmapped >> r & 1u) != 0) {
            unmapped &= ~(1u << r);
            leaves[r].h.mapEarly(*packet.mapped[r]);
        }
    }
    void metChildren(const WideNode& node, int mask) { leaves[0].metChildren(node, mask); }
    /// The leaf for each ray of the mask in turn: the leaf's packets stay in the cache for the
    /// rays after the first.
    void testLeaf(uint32_t first, uint32_t count, uint32_t rays) {
        for (; rays != 0; rays &= rays - 1) {
            leaves[__builtin_ctz(rays)].testLeaf(first, count);
        }
    }
};

template <class Nodes>
__attribute__((always_inline)) inline void PacketHierarchy::walkTogether(const HitPacket& packet,
                                                                         double tMax) const {
    const int n = packet.count;
    InPlace<NearestHit<true>, MaxPacketRays> nearest;
    InPlace<Leaves<Nodes>, MaxPacketRays> leaves;
    RaySlab slabs[MaxPacketRays];
    NodeRay nodeRays[MaxPacketRays];
    for (int k = 0; k < n; ++k) {
        leaves.make(*this, slabs[k],
                    startRay<Nodes>(k, packet, unboxed, tMax, nearest, slabs, nodeRays), nullptr,
                    nullptr, PacketRay());
    }
    if (nodes.empty()) {
        for (int k = 0; k < n; ++k) {
            mapEarly(*packet.mapped[k]);
            leaves[k].testLeaf(rootLeaf, 0);
        }
    } else {
        LeavesTogether<Nodes> group{leaves, nearest, packet, (1u << n) - 1};
        walkWideNodesTogether<Nodes>(nodes, nodeRays, (1u << n) - 1, group);
    }
    for (int k = 0; k < n; ++k) {
        packet.found[k] = nearest[k].found();
    }
}

namespace {

void walkTogetherPortable(const PacketHierarchy& h, const HitPacket& packet, double tMax) {
    h.walkTogether<PortableNodes>(packet, tMax);
}
#ifdef ORV_NODE_TEST_X86
void walkTogetherSse2(const PacketHierarchy& h, const HitPacket& packet, double tMax) {
    h.walkTogether<Sse2Nodes>(packet, tMax);
}
__attribute__((target("avx2"), flatten)) void walkTogetherAvx2(const PacketHierarchy& h,
                                                               const HitPacket& packet,
                                                               double tMax) {
    h.walkTogether<Avx2Nodes>(packet, tMax);
}
#endif

}  // namespace

void PacketHierarchy::nearestHits(const HitPacket& packet, double tMax) const {
    if (packet.count <= 1) {
        HitSearch::nearestHits(packet, tMax);
        return;
    }
    switch (nodeTestPath()) {
#ifdef ORV_NODE_TEST_X86
        case NodeTestPath::Avx2:
            walkTogetherAvx2(*this, packet, tMax);
            return;
        case NodeTestPath::Sse2:
            walkTogetherSse2(*this, packet, tMax);
            return;
#endif
        default:
            walkTogetherPortable(*this, packet, tMax);
    }
}

}  // namespace accel
