// The eight-wide node of the hierarchy and the ray test of its eight single-precision boxes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "scene/accel/simd_path.h"
#include "scene/ray.h"

namespace accel {

constexpr int NodeWidth = 8;

/// Up to eight children side by side, each with its box rounded outward to single precision,
/// so that a box holds everything the exact box holds. The used slots come first; an unused
/// one has child and count 0 (the root is no node's child, and a leaf has entries), which is
/// how the node test leaves it out. Four cache lines, and a node starts on one.
struct alignas(64) WideNode {
    float lo[3][NodeWidth];
    float hi[3][NodeWidth];
    uint32_t child[NodeWidth];  ///< node index, or first leaf entry
    uint32_t count[NodeWidth];  ///< 0 for a node, else the number of leaf entries

    /// Whether slot k holds a child.
    bool holds(int k) const { return (child[k] | count[k]) != 0; }
    /// The number of used slots.
    uint32_t used() const {
        uint32_t n = 0;
        while (n < NodeWidth && holds(static_cast<int>(n))) {
            ++n;
        }
        return n;
    }
};
static_assert(sizeof(WideNode) == 256, "a node fills four cache lines");

/// A ray prepared for the single-precision node test. Per axis, the origin is rounded toward
/// the side that makes the entry parameter smaller (nearOrigin) and the exit parameter larger
/// (farOrigin), and the planes the ray meets first and last are the rows of a node nearPlane
/// and farPlane name; with the slack applied after the test, rounding can only widen the
/// stretch inside a box, never narrow it. The fourth lanes are padding, so that each row is
/// written in one store.
struct alignas(16) NodeRay {
    float nearOrigin[4];
    float farOrigin[4];
    float inverse[4];
    /// Byte offsets in a WideNode of the rows of the planes the ray enters and leaves by: lo[a]
    /// or hi[a].
    uint32_t nearPlane[4];
    uint32_t farPlane[4];

    NodeRay() = default;
    /// From the ray's origin and the reciprocals of its direction's components.
    inline NodeRay(const double* origin, const double* inverse);
    inline explicit NodeRay(const Ray& ray);
};

/// The float next to f toward minus infinity (f finite). Written without branches,
/// as is the rounding below: whether a double rounds up or down is a coin toss for the
/// processor's predictor.
inline float floatDown(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    // A step toward zero above zero, away from it below; from a zero the smallest negative.
    const uint32_t step = bits + ((bits >> 31) << 1) - 1;
    const uint32_t zero = 0u - static_cast<uint32_t>((bits << 1) == 0);
    const uint32_t down = step ^ ((step ^ 0x80000001u) & zero);
    std::memcpy(&f, &down, sizeof down);
    return f;
}

/// Rounds a double down or up to a float, saturating at the largest float or infinity on the
/// safe side; not-a-number stays so.
inline float floatBelow(double x) {
    if (std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max())) {
        const float f = static_cast<float>(x);
        uint32_t bits, down;
        std::memcpy(&bits, &f, sizeof bits);
        const float lower = floatDown(f);
        std::memcpy(&down, &lower, sizeof down);
        const uint32_t roundedUp = 0u - static_cast<uint32_t>(static_cast<double>(f) > x);
        const uint32_t chosen = bits ^ ((bits ^ down) & roundedUp);
        float result;
        std::memcpy(&result, &chosen, sizeof result);
        return result;
    }
    if (x != x) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return x > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::infinity();
}
inline float floatAbove(double x) { return -floatBelow(-x); }

NodeRay::NodeRay(const Ray& ray) {
    double origin[3], inv[3];
    for (int a = 0; a < 3; ++a) {
        origin[a] = ray.origin[a];
        inv[a] = 1.0 / ray.direction[a];
    }
    *this = NodeRay(origin, inv);
}

/// The planes of a node's boxes at a row offset: lo[a] for the low ones, hi[a] for the high.
constexpr uint32_t lowRow(int a) { return static_cast<uint32_t>(a * NodeWidth * sizeof(float)); }
constexpr uint32_t highRow(int a) { return lowRow(a + 3); }
inline const float* planes(const WideNode& n, uint32_t row) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&n) + row);
}
static_assert(offsetof(WideNode, hi) == highRow(0), "rows of the planes");

NodeRay::NodeRay(const double* origin, const double* reciprocal) {
    nearOrigin[3] = farOrigin[3] = inverse[3] = 0;
    nearPlane[3] = farPlane[3] = 0;
    for (int a = 0; a < 3; ++a) {
        const double inv = reciprocal[a];
        const double o = origin[a];
        const bool nearIsHigh = std::signbit(inv);
        nearPlane[a] = nearIsHigh ? highRow(a) : lowRow(a);
        farPlane[a] = nearIsHigh ? lowRow(a) : highRow(a);
        // Entering through the low plane (d >= 0), a larger origin gives a smaller parameter;
        // through the high plane, a smaller one.
        const float below = floatBelow(o);
        const float above = floatAbove(o);
        nearOrigin[a] = nearIsHigh ? below : above;
        farOrigin[a] = nearIsHigh ? above : below;
        if (std::isinf(inv)) {
            // Parallel to the axis's planes (the direction's component is a zero): an infinity
            // of the zero's sign, as in the exact test.
            inverse[a] = static_cast<float>(inv);
        } else if (std::fabs(inv) > static_cast<double>(std::numeric_limits<float>::max())) {
            // A reciprocal beyond the float range: the axis is left out of the test, which only
            // adds candidates.
            inverse[a] = std::numeric_limits<float>::quiet_NaN();
        } else {
            inverse[a] = static_cast<float>(inv);
        }
    }
}

/// Which implementation tests the boxes of a node.
using NodeTestPath = SimdPath;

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
