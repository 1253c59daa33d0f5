// The hierarchy of a list without mesh faces: eight-wide nodes over leaves whose entries'
// exact boxes are tested two at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/accel/binary_build.h"
#include "scene/accel/box_tests.h"
#include "scene/accel/nearest_hit.h"
#include "scene/accel/wide_node.h"
#include "scene/hit_search.h"

namespace accel {

struct WalkQuery;

/// Every leaf starts at an even place of the entries, so that its boxes pair up; a leaf's
/// entries are tested through their objects, each once the ray meets its box before the best
/// hit so far. A list the build does not split at all (its centres all coincide) is one root
/// leaf, and the hierarchy has no node.
class BoxPairHierarchy final : public HitSearch {
public:
    /// list holds more entries than a flat sweep takes, none of them a mesh face.
    BoxPairHierarchy(const std::vector<const Geometry*>& objects, ListEntries list);

    using HitSearch::nearestHit;
    bool nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                    MappedRayCache& mapped, double tMax) const override;

    /// The rays of the packet in one walk (box_pair_walk8.cpp), each with exactly the hit its
    /// own query gives.
    void nearestHits(const HitPacket& packet, double tMax) const override;
    bool walksPackets() const override { return true; }

    template <class Nodes>
    bool walk(const WalkQuery& query) const;
    template <class Nodes>
    void walkTogether(const HitPacket& packet, double tMax) const;

private:
    template <class Nodes>
    struct Leaves;
    template <class Nodes>
    struct LeavesTogether;

    /// The eight-wide nodes, the root first; empty for a root leaf.
    std::vector<WideNode> nodes;
    /// The leaves' entries: list positions, objects and padded boxes in pairs.
    std::vector<uint32_t> order;
    std::vector<const Geometry*> leafObjects;
    std::vector<BoxPair> leafBoxes;
    /// Objects without a finite box, tested for every ray.
    std::vector<ListedObject> unboxed;
};

}  // namespace accel
