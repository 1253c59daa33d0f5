// Ray test of the unit sphere.
#include "scene/shapes/sphere.h"

#include <cmath>

bool Sphere::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    const Vec3 v = -P;
    const double b = dot(d, v);
    // Leading coefficient 1 because the local direction has unit length.
    const double disc = b * b - dot(v, v) + 1;
    if (disc < 0) {
        return false;
    }
    const double root = std::sqrt(disc);
    const double far = b + root;
    if (far <= SurfaceEpsilon) {
        return false;
    }
    hitRecord.object = this;
    const double near = b - root;
    // Starting inside or on the surface, the ray leaves through the far side.
    const double t = near > SurfaceEpsilon ? near : far;
    hitRecord.t = t;
    hitRecord.N = normalize(P + t * d);
    return true;
}
