// World-space ray test and world boxes shared by every shape.
#include "scene/scene_element.h"

#include <algorithm>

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

// Maps all eight corners, since under rotation any of them can become an extreme.
Bounds Geometry::worldBounds() const {
    const Bounds b = localBounds();
    Vec3 lo, hi;
    // The bits of c pick max over min per axis: c = 5 takes max x, min y, max z.
    for (int c = 0; c < 8; ++c) {
        const Vec4 corner((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y,
                          (c & 4) ? b.max.z : b.min.z, 1.0);
        const Vec3 w = (transform->matrix * corner).xyz();
        // Seeding from a real corner keeps any other starting point from stretching the box.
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
