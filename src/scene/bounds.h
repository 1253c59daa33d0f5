// Axis-aligned boxes with a slab test and an overlap test.
#pragma once

#include <cmath>

#include "math/vec.h"
#include "scene/ray.h"

/// The slab test of the box from lo to hi, as a loop over the axes in order: [tNear, tFar]
/// starts as (-1e308, 1e308) and is narrowed to the ray's stretch between each axis's two
/// planes. An axis the direction runs along (exactly zero) imposes nothing, unless
/// parallelOutsideMisses, when an origin outside that axis's planes misses. Fails as soon as
/// the stretch is empty or ends before exitFloor.
inline bool slabStretch(const Vec3& lo, const Vec3& hi, const Ray& ray, bool parallelOutsideMisses,
                        double exitFloor, double& tNear, double& tFar) {
    tNear = -1e308;
    tFar = 1e308;
    for (int a = 0; a < 3; ++a) {
        const double o = ray.origin[a];
        const double d = ray.direction[a];
        if (d == 0.0) {
            if (parallelOutsideMisses && (o < lo[a] || o > hi[a])) {
                return false;
            }
            continue;
        }
        double t1 = (lo[a] - o) / d;
        double t2 = (hi[a] - o) / d;
        if (t1 > t2) {
            const double swap = t1;
            t1 = t2;
            t2 = swap;
        }
        if (t1 > tNear) {
            tNear = t1;
        }
        if (t2 < tFar) {
            tFar = t2;
        }
        if (tNear > tFar) {
            return false;
        }
        if (tFar < exitFloor) {
            return false;
        }
    }
    return true;
}

struct Bounds {
    Vec3 min;
    Vec3 max;

    Bounds() = default;
    Bounds(const Vec3& lo, const Vec3& hi) : min(lo), max(hi) {}

    /// Overlap of two boxes, allowing SurfaceEpsilon of slack on every axis.
    bool intersects(const Bounds& other) const {
        return !(max.x < other.min.x - SurfaceEpsilon || min.x > other.max.x + SurfaceEpsilon ||
                 max.y < other.min.y - SurfaceEpsilon || min.y > other.max.y + SurfaceEpsilon ||
                 max.z < other.min.z - SurfaceEpsilon || min.z > other.max.z + SurfaceEpsilon);
    }

    /// Slab test: the stretch of the ray inside the box, in [tMin, tMax]. An axis along which
    /// the direction is exactly zero imposes no condition.
    bool intersect(const Ray& ray, double& tMin, double& tMax) const;

    /// True only if intersect() finds the ray inside the box over a stretch that holds t:
    /// the point the ray reaches at t lies far enough inside on every axis that no rounding
    /// of the slab test can put an end of the stretch on the wrong side of t. No divisions;
    /// false also where it cannot tell (a point near a face, t or a number out of range).
    bool surelyHolds(const Ray& ray, double t) const;
};

// Why a point deep inside means intersect() holds t
// ----------------------------------------------------
// With u = 2^-53, the point's coordinate is p = fl(o + fl(t d)), so t d lies within
// 3u (|p| + |o|) of p - o. Take an axis with d > 0 (d < 0 is the mirror image; an axis with
// d = 0 is skipped by the slab test and imposes nothing) and S = |lo| + |hi| + 2 |o| + |p|.
// If hi - p > 31u S, then hi - o exceeds t d by at least 28u S, and the exit parameter
// fl(fl(hi - o) / d) >= (hi - o)(1 - 2u) / d > t: the subtraction and the division each lose
// at most u of their result (the quotient is at least t >= 2^-900, so it is a normal number,
// or it overflows to infinity, which is larger still). If p - lo > 31u S, the entry
// parameter is below t the same way (or not positive when lo <= o). So on every axis the
// entry lies at or before t and the exit at or after it; the running entry only grows and the
// running exit only shrinks towards their final values, so none of the test's early ways out
// is taken, and its tMax is at least t (t <= 1e300 is inside its starting values). The margin
// is 2^-48 S = 32u S, which leaves room for the rounding of the margin and the differences
// themselves; a tiny floor keeps underflowing products out. Not-a-number or infinite
// coordinates fail a comparison and so give false.
inline bool Bounds::surelyHolds(const Ray& ray, double t) const {
    if (!(t >= 0x1p-900 && t <= 1e300)) {
        return false;
    }
    int inside = 1;
    for (int a = 0; a < 3; ++a) {
        const double o = ray.origin[a];
        const double p = o + t * ray.direction[a];
        const double margin =
            0x1p-48 * (std::fabs(min[a]) + std::fabs(max[a]) + 2 * std::fabs(o) + std::fabs(p)) +
            1e-300;
        inside &= static_cast<int>(p - min[a] > margin) & static_cast<int>(max[a] - p > margin);
    }
    return inside != 0;
}
