// The hierarchy of a list with mesh faces: eight-wide nodes over leaves that hold their faces
// in single-precision packets.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/accel/binary_build.h"
#include "scene/accel/leaf_packet.h"
#include "scene/accel/nearest_hit.h"
#include "scene/accel/wide_node.h"
#include "scene/hit_search.h"

namespace accel {

struct WalkQuery;

/// A leaf's faces pass a single-precision filter four at a time; the exact test, on a record
/// worked out again from the face's corners, decides for those it keeps. The leaf's other
/// entries (a floor beside a mesh) are tested through their objects once the ray meets their
/// boxes. A list the build does not split at all is one root leaf, and the hierarchy has no
/// node.
class PacketHierarchy final : public HitSearch {
public:
    /// list holds more entries than a flat sweep takes, and objects at least one mesh face.
    PacketHierarchy(const std::vector<const Geometry*>& objects, ListEntries list);

    using HitSearch::nearestHit;
    bool nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                    MappedRayCache& mapped, double tMax) const override;

    /// The rays of the packet in one walk (packet_walk8.cpp), each with exactly the hit its
    /// own query gives.
    void nearestHits(const HitPacket& packet, double tMax) const override;
    bool walksPackets() const override { return true; }

    template <class Nodes>
    bool walk(const WalkQuery& query) const;
    template <class Nodes>
    void walkTogether(const HitPacket& packet, double tMax) const;

    /// How many leaf entries the hierarchy has: every boxed object once, and a face split
    /// between leaves once per leaf.
    size_t leafEntries() const { return order.size(); }

private:
    template <class Nodes>
    struct Leaves;
    template <class Nodes>
    struct LeavesTogether;

    /// Maps a ray into the nodes most rays reach (the mesh's, earlyOther) ahead of the walk.
    void mapEarly(MappedRayCache& mapped) const;

    /// Sets earlyOther from the packets' other entries.
    void chooseEarlyOther();

    /// The eight-wide nodes, the root first; empty for a root leaf. A leaf's child index is
    /// the index of its first packet (or its first other entry, marked OthersOnly).
    std::vector<WideNode> nodes;
    /// The root leaf's index in the same sense, when there are no nodes.
    uint32_t rootLeaf = 0;
    /// The leaves' entries: list positions and objects.
    std::vector<uint32_t> order;
    std::vector<const Geometry*> leafObjects;
    /// The leaves' faces in packets, and their other entries.
    LeafPackets packets;
    /// The node of the widest object outside the packets, when its box covers at least half
    /// the root's surface: most rays test it (a floor under a mesh), so the walk maps the ray
    /// into it at the start, where the square root and division overlap the node tests.
    const Transform* earlyOther = nullptr;
    /// Objects without a finite box, tested for every ray.
    std::vector<ListedObject> unboxed;
};

}  // namespace accel
