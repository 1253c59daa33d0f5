// The layout of a short list: no hierarchy, every box tested in one sweep.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/accel/binary_build.h"
#include "scene/accel/box_tests.h"
#include "scene/accel/nearest_hit.h"
#include "scene/accel/wide_node.h"
#include "scene/hit_search.h"
#include "scene/triangle_record.h"

namespace accel {

struct WalkQuery;

/// Lists of at most MaxEntries boxed objects: the walk tests all their padded boxes in one
/// sweep, eight at a time, and the objects in the order the ray meets their boxes, until the
/// best hit lies before the next box. Mesh faces among them
/// are tested from records of their own.
class FlatSweep final : public HitSearch {
public:
    static constexpr uint32_t MaxEntries = 32;

    /// list holds at most MaxEntries entries of objects (none also works: nothing but the
    /// unboxed objects is ever hit).
    FlatSweep(const std::vector<const Geometry*>& objects, const ListEntries& list);

    using HitSearch::nearestHit;
    bool nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                    MappedRayCache& mapped, double tMax) const override;

    template <class Nodes>
    bool walk(const WalkQuery& query) const;
    /// The walk over the exact boxes, eight at a time with AVX-512F; only ever called on a
    /// processor that has it.
    bool exactWalkAvx512(const WalkQuery& query) const;

private:
    /// The entries' boxes rounded outward to single precision, eight to a node, each slot a
    /// leaf of one entry: the AVX2 and SSE2 walks sweep them with the node test of the
    /// hierarchies.
    std::vector<WideNode> nodes;
    /// The exact boxes, lane by lane, and a bit for each entry, which keeps the lanes beyond
    /// the last one out: what the portable walk sweeps, and the AVX2 walk instead where
    /// AVX-512F tests eight doubles at once.
    std::vector<BoxOct> boxes;
    uint32_t mask = 0;
    /// The entries' objects and list positions, in list order.
    std::vector<ListedObject> entries;
    /// Empty unless an entry is a mesh face: one record per entry, the axis of those that are
    /// not faces NotATriangle.
    std::vector<TriangleRecord> records;
    /// Objects without a finite box, tested for every ray.
    std::vector<ListedObject> unboxed;

    /// Tests the entry: from its record when it has one, otherwise through its object.
    void testEntry(uint32_t k, NearestHit<true>& nearest) const;
    /// Tests the entries of the boxes met (a bit each, with where the ray enters them) in the
    /// order the ray enters them, until the best hit lies before the next box.
    template <typename T>
    void testInOrder(uint32_t met, const T* tNear, NearestHit<true>& nearest) const;
};

}  // namespace accel
