// The ray that every query casts, and the one tolerance the surfaces share.
#pragma once

#include "math/vec.h"

/// Minimum hit parameter of the primitives, shadow-ray offset, box-overlap slack and the
/// square's half-thickness.
constexpr double SurfaceEpsilon = 0.00001;

struct Ray {
    Vec3 origin;
    Vec3 direction;

    Ray() = default;
    Ray(const Vec3& o, const Vec3& d) : origin(o), direction(d) {}

    /// The point origin + t * direction; the direction is never normalised here.
    Vec3 at(double t) const { return origin + (t * direction); }
};
