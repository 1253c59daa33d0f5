// The eight-wide node of the hierarchy and the ray test of its eight single-precision boxes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "scene/ray.h"

namespace accel {

constexpr int NodeWidth = 8;

/// Up to eight children side by side, each with its box rounded outward to single precision,
/// so that a box holds everything the exact box holds. Unused slots have an empty box and are
/// masked out by used.
struct alignas(32) WideNode {
    float lo[3][NodeWidth];
    float hi[3][NodeWidth];
    uint32_t child[NodeWidth];  ///< node index, or first leaf entry
    uint32_t count[NodeWidth];  ///< 0 for a node, else the number of leaf entries
    uint32_t used;
};

/// A ray prepared for the single-precision node test. Per axis, the origin is rounded toward
/// the side that makes the entry parameter smaller (nearOrigin) and the exit parameter larger
/// (farOrigin), and the planes the ray meets first are the ones nearIsHigh names; with the
/// slack applied after the test, rounding can only widen the stretch inside a box, never
/// narrow it.
struct NodeRay {
    float nearOrigin[3];
    float farOrigin[3];
    float inverse[3];
    bool nearIsHigh[3];

    /// From the ray's origin and the reciprocals of its direction's components.
    NodeRay(const double* origin, const double* inverse);
    explicit NodeRay(const Ray& ray);
};

/// The float next to f toward minus or plus infinity (f finite).
inline float floatDown(float f) {
    if (f == 0) {
        return -std::numeric_limits<float>::denorm_min();
    }
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = f > 0 ? bits - 1 : bits + 1;
    std::memcpy(&f, &bits, sizeof bits);
    return f;
}
inline float floatUp(float f) { return -floatDown(-f); }

/// Rounds a double down or up to a float, saturating at the largest float or infinity on the
/// safe side; not-a-number stays so.
inline float floatBelow(double x) {
    if (std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max())) {
        const float f = static_cast<float>(x);
        return static_cast<double>(f) > x ? floatDown(f) : f;
    }
    if (x != x) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return x > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::infinity();
}
inline float floatAbove(double x) { return -floatBelow(-x); }

/// Which implementation tests the boxes of a node.
enum class NodeTestPath { Avx2, Sse2, Portable };

/// Tests the ray against the used boxes of the node; returns a bit per box the ray meets and
/// writes the parameters where it enters them (never later than the exact ones).
using NodeTest = int (*)(const NodeRay& ray, const WideNode& node, float* tNear);

/// The implementation in use: the widest this processor runs, unless forceNodeTestPath
/// chose another, or ORV_NODE_TEST (avx2, sse2, portable) named one at start-up.
NodeTest nodeTest();
NodeTestPath nodeTestPath();
/// Makes later walks use the given path (falling back to a narrower one the processor lacks).
void forceNodeTestPath(NodeTestPath path);

}  // namespace accel
