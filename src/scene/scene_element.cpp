// World-space ray test and world boxes shared by every shape.
#include "scene/scene_element.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool Geometry::intersect(const Ray& ray, Intersection& hitRecord) const {
    return intersectMapped(MappedRay::map(*transform, ray), hitRecord);
}

bool Geometry::intersectMapped(const MappedRay& mapped, Intersection& hitRecord) const {
    if (!localIntersect(mapped.ray, hitRecord)) {
        return false;
    }
    // The local t runs along a unit direction, so it is divided by mapped.length: local 6 at
    // length 2 becomes 3.
    toWorld(mapped, hitRecord);
    return true;
}

bool Geometry::localIntersect(const Ray&, Intersection&) const { return false; }

namespace {

// Whether m is the identity bit for bit (every zero +0), as the root and every node without a
// transform of its own are.
bool isExactIdentity(const Mat4& m) {
    static const Mat4 identity;
    return std::memcmp(&m, &identity, sizeof(Mat4)) == 0;
}

bool isFiniteBox(const Bounds& b) {
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(b.min[a]) || !std::isfinite(b.max[a])) {
            return false;
        }
    }
    return true;
}

}  // namespace

Bounds Geometry::worldBounds() const {
    const Bounds b = localBounds();
    if (isExactIdentity(transform->matrix) && isFiniteBox(b)) {
        // Through the identity each finite coordinate comes out as itself plus zeros of either
        // sign, which leaves it unchanged but for -0, which becomes +0: the corners' fold below
        // without its eight products (a million mesh faces hang from the root).
        Vec3 lo, hi;
        for (int a = 0; a < 3; ++a) {
            const double low = b.min[a] + 0.0;
            const double high = b.max[a] + 0.0;
            lo[a] = std::min(low, high);
            hi[a] = std::max(low, high);
        }
        return Bounds(lo, hi);
    }
    Vec3 lo, hi;
    for (int c = 0; c < 8; ++c) {
        const Vec4 corner((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y,
                          (c & 4) ? b.max.z : b.min.z, 1.0);
        const Vec3 w = (transform->matrix * corner).xyz();
        if (c == 0) {
            lo = hi = w;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], w[a]);
            hi[a] = std::max(hi[a], w[a]);
        }
    }
    return Bounds(lo, hi);
}
