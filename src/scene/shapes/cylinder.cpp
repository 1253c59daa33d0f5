// Ray test of the unit cylinder: end discs, side, and their combination.
#include "scene/shapes/cylinder.h"

#include <cmath>

#include "scene/shapes/caps_and_side.h"

bool Cylinder::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    return nearestOfCapsAndSide(*this, ray, hitRecord);
}

bool Cylinder::intersectCaps(const Ray& ray, Intersection& hitRecord) const {
    return capped && capsHit(ray, 1, 1, 1, hitRecord);
}

bool Cylinder::intersectBody(const Ray& ray, Intersection& hitRecord) const {
    return sideHit(*this, ray, hitRecord);
}

Vec3 Cylinder::bodyNormal(const Ray& ray, double t) const {
    const Vec3 Q = ray.origin + t * ray.direction;
    // Outward even when the ray hits from inside, unlike the discs' normal, which faces the ray.
    return normalize(Vec3(Q.x, Q.y, 0));
}

bool Cylinder::bodyParameter(const Ray& ray, double& t) const {
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    const double A = d.x * d.x + d.y * d.y;
    // A ray parallel to the axis never crosses the side, and the roots would divide by zero.
    if (A == 0) {
        return false;
    }
    const double B = 2 * (P.x * d.x + P.y * d.y);
    const double C = P.x * P.x + P.y * P.y - 1;
    const double disc = B * B - 4 * A * C;
    // A tangent ray (disc = 0) passes, with near equal to far.
    if (disc < 0) {
        return false;
    }
    const double root = std::sqrt(disc);
    const double far = (root - B) / (2 * A);
    // With A > 0 far is the larger root, so near is not ahead either.
    if (far <= SurfaceEpsilon) {
        return false;
    }
    const double near = (-B - root) / (2 * A);
    const double zNear = P.z + near * d.z;
    const double zFar = P.z + far * d.z;
    // When the nearer crossing lies beyond the ends, the far wall may still be hit: from (-3, 0,
    // -2.25) along (0.8, 0, 0.6), near = 2.5 gives z = -0.75, so far = 5 with z = 0.75 is taken.
    if (near > SurfaceEpsilon && zNear >= 0 && zNear <= 1) {
        t = near;
    } else if (zFar >= 0 && zFar <= 1) {
        t = far;
    } else {
        return false;
    }
    return true;
}
