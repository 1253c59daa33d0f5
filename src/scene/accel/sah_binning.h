// Surface-area binning: where a build splits a run of entries in two.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scene/bounds.h"

namespace accel {

/// A box rounded outward to single precision: it holds everything the exact box holds.
struct FloatBox {
    float lo[3];
    float hi[3];
};

/// The smallest box around both.
inline Bounds enclosing(const Bounds& a, const Bounds& b) {
    return Bounds(
        Vec3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)),
        Vec3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)));
}

/// One object, or a part of a face, as the build sees it: its padded box rounded outward,
/// the centre of the exact box (clamped to the range of float, where only the shape of the
/// hierarchy depends on it) and its list position. Half the size of exact boxes, so a million
/// of them pass through the caches twice as fast.
struct Entry {
    FloatBox box;
    float centre[3];
    uint32_t position;
};

/// The smallest box around both.
inline FloatBox enclosing(const FloatBox& a, const FloatBox& b) {
    FloatBox e;
    for (int k = 0; k < 3; ++k) {
        e.lo[k] = std::min(a.lo[k], b.lo[k]);
        e.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
    return e;
}

/// The best split of entries [begin, end) binning their centres allows: the summed surface
/// areas of the two parts' boxes, weighted by their counts (infinity when no binned split
/// separates the entries, axis then -1), and the two boxes.
struct ObjectSplit {
    double cost;
    int axis;
    int bin;
    FloatBox left, right;
};

/// Bins the centres of entries [begin, end) along each of the three axes and picks the
/// cheapest split, so that a large object such as a floor ends up apart from the small ones
/// instead of blowing up the boxes of its neighbours. cmin and cmax bound the centres. With
/// mayUseThreads a long run is binned on all cores.
ObjectSplit findObjectSplit(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                            const double* cmin, const double* cmax, bool mayUseThreads);

/// Splits entries [begin, end) in two and returns where the second part starts: by split when
/// it separates them, otherwise at the median along widestAxis. With mayUseThreads a long run
/// is split on all cores (into the same order).
uint32_t applyObjectSplit(std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                          const double* cmin, const double* cmax, int widestAxis,
                          const ObjectSplit& split, bool mayUseThreads = false);

/// Half the surface area of a box: the relative chance that a ray through its parent meets it.
inline double halfArea(const double* lo, const double* hi) {
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    return dx * dy + dy * dz + dz * dx;
}
inline double halfArea(const FloatBox& b) {
    const double lo[3] = {b.lo[0], b.lo[1], b.lo[2]};
    const double hi[3] = {b.hi[0], b.hi[1], b.hi[2]};
    return halfArea(lo, hi);
}

}  // namespace accel
