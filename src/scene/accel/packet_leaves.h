// The leaves of the hierarchy with packet leaves as its walks hand them over: the one-ray walk
// and the walk of several rays at once test each ray's leaves with the same code.
#pragma once

#include "scene/accel/packet_hierarchy.h"

namespace accel {

// Asks for every cache line of the packet.
__attribute__((always_inline)) inline void prefetchPacket(const LeafPacket* packet) {
    const char* line = reinterpret_cast<const char*>(packet);
    for (size_t at = 0; at < sizeof(LeafPacket); at += 64) {
        __builtin_prefetch(line + at);
    }
}

/// The leaves as the node walk hands them over, with the packet filter and the ray as it
/// reads it, both set up when the first packet is reached: many rays reach none.
template <class Nodes>
struct PacketHierarchy::Leaves {
    const PacketHierarchy& h;
    const RaySlab& r;
    NearestHit<true>& nearest;
    LeafFilter leafFilter = nullptr;
    const Transform* packetNode = nullptr;
    PacketRay packetRay;

    /// The first packets of the leaves met are read soon after, and in a large mesh they are
    /// rarely in the cache.
    void metChildren(const WideNode& node, int mask);
    /// The leaf's packets, then its other entries; a leaf without faces holds only others.
    void testLeaf(uint32_t first, uint32_t count);
    /// The faces the filter keeps, each through the exact test on its record.
    void testPacket(const LeafPacket& packet);
    /// The leaf's entries that are not faces, from otherFirst on, each once the ray meets its
    /// box before the best hit so far.
    void testOthers(uint32_t otherFirst);
};

template <class Nodes>
__attribute__((always_inline)) inline void PacketHierarchy::Leaves<Nodes>::metChildren(
    const WideNode& node, int mask) {
    for (int rest = mask; rest != 0; rest &= rest - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(rest));
        if (node.count[k] > 0 && !(node.child[k] & LeafPackets::OthersOnly)) {
            prefetchPacket(h.packets.packets.data() + node.child[k]);
        }
    }
}

template <class Nodes>
__attribute__((always_inline)) inline void PacketHierarchy::Leaves<Nodes>::testLeaf(uint32_t first,
                                                                                    uint32_t) {
    if (first & LeafPackets::OthersOnly) {
        // No faces: a lone entry (a floor beside a mesh) is tested at once, since its box
        // is the leaf's.
        const uint32_t at = first & ~LeafPackets::OthersOnly;
        const LeafPackets::Other& other = h.packets.others[at];
        if (other.last) {
            nearest.testObject(*h.leafObjects[other.entry], h.order[other.entry]);
        } else {
            testOthers(at);
        }
        return;
    }
    // The leaf's child index is its first packet's; ask for all of its lines at once.
    const LeafPacket* packet = h.packets.packets.data() + first;
    prefetchPacket(packet);
    __builtin_prefetch(reinterpret_cast<const char*>(packet) + sizeof(LeafPacket) - 1);
    const uint32_t otherFirst = packet->other;
    for (;; ++packet) {
        testPacket(*packet);
        if (packet->last) {
            break;
        }
    }
    if (otherFirst != LeafPackets::None) {
        testOthers(otherFirst);
    }
}

template <class Nodes>
__attribute__((always_inline)) inline void PacketHierarchy::Leaves<Nodes>::testPacket(
    const LeafPacket& packet) {
    if (packet.lanes == 0) {
        return;
    }
    // A face the filter keeps is looked up among the leaf's entries: their objects and
    // list positions are asked for while the filter runs.
    __builtin_prefetch(&h.leafObjects[packet.first]);
    __builtin_prefetch(&h.order[packet.first]);
    const MappedRay& local = nearest.mapped.forNode(*packet.node);
    if (packet.node != packetNode) {
        packetNode = packet.node;
        packetRay = PacketRay(local.ray);
        if (leafFilter == nullptr) {
            leafFilter = accel::leafFilter();
        }
    }
    int kept = leafFilter(packetRay, packet, packetCut(nearest.cut(), local.length));
    // A face kept is likely hit, and a hit is finished through the face.
    for (int rest = kept; rest != 0; rest &= rest - 1) {
        const int lane = __builtin_ctz(static_cast<unsigned>(rest));
        packet.prefetchCorners(lane);
        __builtin_prefetch(h.leafObjects[packet.first + packet.offset[lane]]);
    }
    while (kept != 0) {
        const int lane = __builtin_ctz(static_cast<unsigned>(kept));
        kept &= kept - 1;
        const uint32_t k = packet.first + packet.offset[lane];
        const auto& face = static_cast<const TrimeshFace&>(*h.leafObjects[k]);
        TriangleRecord record;
        if (!packet.record(lane, record)) {
            record = faceRecord(face);
        }
        nearest.testFace(record, face, h.order[k], local);
    }
}

template <class Nodes>
__attribute__((always_inline)) inline void PacketHierarchy::Leaves<Nodes>::testOthers(
    uint32_t otherFirst) {
    for (uint32_t i = otherFirst;; ++i) {
        const LeafPackets::Other& other = h.packets.others[i];
        double tNear, tFar;
        if (slab(r, other.lo, other.hi, tNear, tFar) && tNear <= nearest.cut()) {
            nearest.testObject(*h.leafObjects[other.entry], h.order[other.entry]);
        }
        if (other.last) {
            break;
        }
    }
}

__attribute__((always_inline)) inline void PacketHierarchy::mapEarly(MappedRayCache& mapped) const {
    const Transform* first = packets.packets.front().node;
    if (first != nullptr && earlyOther != nullptr) {
        mapped.prepare(*first, *earlyOther);
    } else if (first != nullptr) {
        mapped.forNode(*first);
    } else if (earlyOther != nullptr) {
        mapped.forNode(*earlyOther);
    }
}

}  // namespace accel
