// Axis-aligned boxes with a slab test and an overlap test.
#pragma once

#include "math/vec.h"
#include "scene/ray.h"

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
};
