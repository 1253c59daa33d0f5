// The bounding-volume hierarchy that finds the nearest hit among a list of objects.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/accel/leaf_packet.h"
#include "scene/accel/wide_node.h"
#include "scene/bounds.h"
#include "scene/intersection.h"
#include "scene/mapped_ray.h"
#include "scene/ray.h"
#include "scene/triangle_record.h"

class Geometry;

/// Finds exactly the hit the plain loop over the list finds (the nearest t, the earliest
/// object in the list among equal t), testing only objects whose padded box the ray can reach
/// before the best hit so far. Objects whose box is not finite are always tested.
class ObjectBvh {
public:
    /// Leaves hold at most this many entries, unless their centres all coincide.
    static constexpr uint32_t MaxLeafEntries = 16;
    /// Lists shorter than LargeList split down to leaves of at most SmallLeafEntries; longer
    /// ones stop at LargeLeafEntries, and go on up to MaxLeafEntries only while testing the
    /// entries costs less than a split (surface areas decide).
    static constexpr uint32_t SmallLeafEntries = 4;
    static constexpr uint32_t LargeLeafEntries = 8;
    static constexpr uint32_t LargeList = 1u << 18;
    /// Below this depth splits follow the surface areas; deeper ones take the median, so no
    /// path is longer than AreaSplitDepth + 32 binary levels.
    static constexpr uint32_t AreaSplitDepth = 64;
    /// Lists of at most this many objects get no hierarchy: the walk tests all their boxes in
    /// one sweep and the objects in the order the ray meets their boxes.
    static constexpr uint32_t FlatLimit = 32;

    /// Builds the hierarchy over the list on all cores; list positions decide ties later.
    void build(const std::vector<const Geometry*>& objects);

    /// Nearest hit among the listed objects if it lies at or before tMax; hitRecord then holds
    /// it, and is left unchanged otherwise. objects is the list the hierarchy was built over;
    /// working is scratch for the object tests and mapped the ray's mappings, shared with
    /// the caller's own tests.
    bool intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                   Intersection& hitRecord, Intersection& working, MappedRayCache& mapped,
                   double tMax) const;
    /// The same with scratch of its own.
    bool intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                   Intersection& hitRecord, double tMax) const {
        Intersection working;
        MappedRayCache mapped(ray);
        return intersect(objects, ray, hitRecord, working, mapped, tMax);
    }

    /// How many leaf entries the hierarchy has: every bounded object once, a face split
    /// between leaves once per leaf, and padding entries where leaves start at even places.
    size_t leafEntries() const { return order.size(); }

    /// A node of the binary hierarchy the builder makes first: the boxes of its two children
    /// side by side, rounded outward to single precision as the wide nodes keep them, and for
    /// each child either a node index (count 0) or a leaf's entries.
    struct BinaryNode {
        float lo[3][2];
        float hi[3][2];
        uint32_t child[2];
        uint32_t count[2];
    };

    /// The padded boxes of two neighbouring leaf entries, laid out like a node's.
    struct BoxPair {
        double lo[3][2];
        double hi[3][2];
    };

    /// The padded boxes of eight neighbouring entries of a flat list, laid out lane by lane.
    struct alignas(64) BoxOct {
        double lo[3][8];
        double hi[3][8];
    };

private:
    /// The walk, compiled once per node test.
    struct Walk;

    /// Turns the binary hierarchy into the wide one the walk uses.
    void collapse(const std::vector<BinaryNode>& binary);
    /// Fills leafObjects, and triangles when any object is a triangle, from order; and
    /// leafBoxes where the walk reads them.
    void layOutLeaves(const std::vector<const Geometry*>& objects);
    /// Sets earlyOther from the packets' other entries.
    void chooseEarlyOther();

    /// The eight-wide nodes the walk visits, the root first; empty when flat.
    std::vector<accel::WideNode> nodes;
    /// Whether the list is short enough for one sweep of all its boxes, held in flatBoxes.
    bool flat = false;
    std::vector<BoxOct> flatBoxes;
    /// A bit for each of the flat list's entries.
    uint32_t flatMask = 0;
    /// List positions of the objects, grouped by leaf; without triangles each leaf starts at
    /// an even place, so that its boxes pair up.
    std::vector<uint32_t> order;
    /// The entries' boxes in pairs; made only when triangles does not hold the entries or the
    /// root is a leaf.
    std::vector<BoxPair> leafBoxes;
    /// The objects at those positions, so that a leaf reaches them without the list.
    std::vector<const Geometry*> leafObjects;
    /// Only for a root leaf the walk sweeps in one go, and empty unless an object is a
    /// triangle: one record per entry, so that the sweep tests its triangles from here. An
    /// entry that is not a triangle (axis NotATriangle) is tested through its object.
    std::vector<TriangleRecord> triangles;
    /// For every other hierarchy with a triangle among its objects: the leaves' faces in
    /// single-precision packets, and their other entries; the boxes in pairs are dropped then.
    accel::LeafPackets packets;
    /// The node of the widest object outside the packets, when its box covers at least half
    /// the root's surface: most rays test it (a floor under a mesh), so the walk maps the ray
    /// into it at the start, where the square root and division overlap the node tests.
    const Transform* earlyOther = nullptr;
    bool rootLeaf = false;
    uint32_t rootFirst = 0;
    uint32_t rootCount = 0;
    /// List positions of objects without a finite box, tested for every ray.
    std::vector<uint32_t> alwaysTested;
};
