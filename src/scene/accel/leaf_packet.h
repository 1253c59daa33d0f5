// Mesh faces of a leaf as packets of four single-precision lanes, and the conservative
// whole-packet filter that picks the faces worth the exact double test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "scene/accel/simd_path.h"
#include "scene/accel/wide_node.h"
#include "scene/ray.h"
#include "scene/transform.h"
#include "scene/triangle_record.h"

class Geometry;

namespace accel {

constexpr int PacketWidth = 4;

/// Up to four faces of one leaf under one transform node, side by side in single precision:
/// the first vertex, the unit normal, and the two vectors whose dot products with the local
/// hit point relative to the first vertex give the weights of the second and third vertices
/// (the edge turned about the projection axis, over the cross product's component on it).
struct alignas(32) LeafPacket {
    float a[3][PacketWidth] = {};
    float n[3][PacketWidth] = {};
    float beta[3][PacketWidth] = {};
    float gamma[3][PacketWidth] = {};
    const Transform* node = nullptr;
    /// The array of vertex positions the lanes' corners index, when their faces have one
    /// (accel::faceCorners); the exact test's record is worked out from there.
    const Vec3* vertices = nullptr;
    uint32_t corner[3][PacketWidth] = {};
    /// Leaf entry of lane 0; lane j holds entry first + offset[j].
    uint32_t first = 0;
    uint8_t offset[PacketWidth] = {0, 0, 0, 0};
    /// Lanes that hold a face the exact test can hit.
    uint8_t lanes = 0;
    /// Lanes the filter always passes on: their numbers are out of the range its error
    /// bounds cover.
    uint8_t exact = 0;
    /// Whether this is the leaf's last packet.
    bool last = false;
    /// In a leaf's first packet: the first of the leaf's other entries, or LeafPackets::None.
    uint32_t other = UINT32_MAX;

    /// Puts the face of the record (not Degenerate) into the lane.
    void setLane(int lane, const TriangleRecord& record, uint32_t entry);

    /// The lane's record, as accel::faceRecord gives it, if the packet has the corners.
    bool record(int lane, TriangleRecord& r) const {
        if (vertices == nullptr) {
            return false;
        }
        r = TriangleRecord::of(vertices[corner[0][lane]], vertices[corner[1][lane]],
                               vertices[corner[2][lane]]);
        r.node = node;
        return true;
    }
    /// Asks for the lane's corners to be loaded.
    void prefetchCorners(int lane) const {
        if (vertices != nullptr) {
            for (int i = 0; i < 3; ++i) {
                __builtin_prefetch(vertices + corner[i][lane]);
            }
        }
    }
};

/// The faces of every leaf as packets, laid out in leaf order, each leaf's contiguous, and the
/// leaves' other entries (objects that are not faces) with their padded boxes.
class LeafPackets {
public:
    static constexpr uint32_t None = UINT32_MAX;
    /// Set in the index of a leaf without faces: the rest is the index of its first other
    /// entry, and the leaf has no packet.
    static constexpr uint32_t OthersOnly = 1u << 31;

    /// An entry tested through its object once the ray meets its box.
    struct Other {
        double lo[3];
        double hi[3];
        uint32_t entry;
        bool last;  ///< whether this is the leaf's last
    };

    /// A leaf to lay out: its entries, and where its first packet's index is to be written.
    struct Leaf {
        uint32_t first;
        uint32_t count;
        uint32_t* packet;
    };

    /// Lays out the leaves over the entries' objects on all cores, every leaf with faces or
    /// with no other entry getting at least one packet; the mesh faces' records come from
    /// accel::faceRecord. Faces of zero area, which no ray hits, are left out.
    void build(const std::vector<const Geometry*>& leafObjects, std::vector<Leaf> leaves);
    void clear();
    bool empty() const { return packets.empty(); }

    std::vector<LeafPacket> packets;
    std::vector<Other> others;
};

/// The local ray as the filter reads it: origin and direction rounded to single precision and
/// the largest magnitude of the origin's components. Rays out of the covered range (an origin
/// component of 2^32 or more, or not a number; a direction not of length 1) pass every face to
/// the exact test.
struct PacketRay {
    float origin[3];
    float direction[3];
    float originMax;
    bool usable = false;

    explicit PacketRay(const Ray& local) {
        double largest = 0, square = 0;
        for (int i = 0; i < 3; ++i) {
            origin[i] = static_cast<float>(local.origin[i]);
            direction[i] = static_cast<float>(local.direction[i]);
            largest = std::fmax(largest, std::fabs(local.origin[i]));
            square += local.direction[i] * local.direction[i];
        }
        originMax = static_cast<float>(largest);
        usable = largest < 0x1p32 && std::fabs(square - 1) <= 1e-9;
    }
    PacketRay() = default;
};

/// The local parameter beyond which no hit of the packet can beat a world hit at cut, for a
/// ray whose local parameters are world ones times length: rounded up, with room for the
/// single-precision rounding of the exact test's t.
inline float packetCut(double cut, double length) {
    return floatAbove(cut * length * (1 + 0x1p-20));
}

/// Returns a bit per lane the exact test must see: every lane whose face intersectTriangle
/// would hit at a local t no greater than cut is among them (and maybe others).
using LeafFilter = int (*)(const PacketRay& ray, const LeafPacket& packet, float cut);

/// Which implementation filters the packets.
using LeafFilterPath = SimdPath;

/// The implementation in use: the widest this processor runs, unless forceLeafFilterPath
/// chose another, or ORV_NODE_TEST (avx2, sse2, portable) named one at start-up.
LeafFilter leafFilter();
LeafFilterPath leafFilterPath();
/// Makes later walks use the given path (falling back to a narrower one the processor lacks).
void forceLeafFilterPath(LeafFilterPath path);

}  // namespace accel
