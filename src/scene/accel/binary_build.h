// The binary hierarchy both hierarchy layouts start from: built over the entries of a list,
// the first levels on this thread and the subtrees below on all cores, then collapsed into
// the eight-wide nodes the walks visit.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/accel/sah_binning.h"
#include "scene/accel/wide_node.h"

class Geometry;

namespace accel {

/// Leaves hold at most this many entries, unless their centres all coincide.
constexpr uint32_t MaxLeafEntries = 16;
/// Lists shorter than LargeList split down to leaves of at most SmallLeafEntries; longer ones
/// stop at LargeLeafEntries, and go on up to MaxLeafEntries only while testing the entries
/// costs less than a split (surface areas decide).
constexpr uint32_t SmallLeafEntries = 4;
constexpr uint32_t LargeLeafEntries = 8;
constexpr uint32_t LargeList = 1u << 18;
/// Below this depth splits follow the surface areas; deeper ones take the median, so no path
/// is longer than AreaSplitDepth + 32 binary levels.
constexpr uint32_t AreaSplitDepth = 64;

/// A node of the binary hierarchy: the boxes of its two children side by side, rounded
/// outward to single precision as the wide nodes keep them, and for each child either a node
/// index (count 0) or a leaf's entries.
struct BinaryNode {
    float lo[3][2];
    float hi[3][2];
    uint32_t child[2];
    uint32_t count[2];
};

/// The entries of a list: one per object with a finite world box, and the list positions of
/// the others, which every ray tests.
struct ListEntries {
    std::vector<Entry> entries;
    std::vector<uint32_t> unboxed;
};
/// Works the entries out on all cores (a million world boxes take a while on one).
ListEntries listEntries(const std::vector<const Geometry*>& objects);

/// A binary hierarchy: its nodes, the root first, and the list positions of the leaves'
/// entries in walk order. A list that is not split at all is one leaf of every entry, and
/// has no node.
struct BinaryHierarchy {
    std::vector<BinaryNode> nodes;
    std::vector<uint32_t> order;
    bool rootIsLeaf() const { return nodes.empty(); }
};

/// Builds the hierarchy over entries (at least one) of objects. withFaces says whether any
/// object is a mesh face: then a face that straddles a split may be split between leaves,
/// listed once in each; otherwise every leaf starts at an even place of order (a padding entry
/// repeating the one before where needed), so that the walk tests its boxes in pairs.
BinaryHierarchy buildBinary(const std::vector<const Geometry*>& objects, std::vector<Entry> entries,
                            bool withFaces);

/// The eight-wide hierarchy of a binary one with nodes: each wide node takes the two children
/// of a binary node and keeps opening its inner child with the largest box until it has
/// eight, so a walk does a third of the steps of the binary one. The root comes first.
std::vector<WideNode> collapse(const std::vector<BinaryNode>& binary);

}  // namespace accel
