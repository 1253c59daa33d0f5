// Ray test of the truncated cone: end discs, side, and their combination.
#include "scene/shapes/cone.h"

#include <algorithm>
#include <cmath>

#include "scene/shapes/caps_and_side.h"

Cone::Cone(Scene* scene_, std::unique_ptr<Material> material_, double height_, double bottomRadius_,
           double topRadius_, bool capped_)
    : MaterialSceneObject(scene_, std::move(material_)),
      capped(capped_),
      height(height_),
      bottomRadius(std::fabs(bottomRadius_)),
      topRadius(std::fabs(topRadius_)),
      r2Constant(bottomRadius * bottomRadius),
      r2Linear(0),
      r2Quadratic(0) {
    // A height of 0 has no side (intersectBody rejects it); keep the coefficients finite.
    if (height != 0) {
        const double slope = (topRadius - bottomRadius) / height;
        r2Linear = 2 * bottomRadius * slope;
        r2Quadratic = slope * slope;
    }
}

Bounds Cone::localBounds() const {
    const double R = std::max(bottomRadius, topRadius);
    return Bounds({-R, -R, std::min(0.0, height)}, {R, R, std::max(0.0, height)});
}

bool Cone::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    return nearestOfCapsAndSide(*this, ray, hitRecord);
}

bool Cone::intersectCaps(const Ray& ray, Intersection& hitRecord) const {
    return capped && capsHit(ray, height, bottomRadius, topRadius, hitRecord);
}

bool Cone::intersectBody(const Ray& ray, Intersection& hitRecord) const {
    return sideHit(*this, ray, hitRecord);
}

Vec3 Cone::bodyNormal(const Ray& ray, double t) const {
    const Vec3 Q = ray.origin + t * ray.direction;
    return normalize(Vec3(Q.x, Q.y, -(r2Linear / 2 + r2Quadratic * Q.z)));
}

bool Cone::bodyParameter(const Ray& ray, double& t) const {
    // No side for a height of 0 or below (nor for a height that is not a number).
    if (!(height > 0)) {
        return false;
    }
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    const double A = d.x * d.x + d.y * d.y - r2Quadratic * d.z * d.z;
    if (A == 0) {
        return false;
    }
    const double B = 2 * (P.x * d.x + P.y * d.y - r2Quadratic * P.z * d.z) - r2Linear * d.z;
    const double C = P.x * P.x + P.y * P.y - r2Constant - r2Linear * P.z - r2Quadratic * P.z * P.z;
    const double disc = B * B - 4 * A * C;
    // A ray that only touches the side (disc = 0) misses it.
    if (disc <= 0) {
        return false;
    }
    const double root = std::sqrt(disc);
    // Named after the formulas, not the order along the ray: for A < 0 (rays steeper than
    // the side) r1 is the larger root.
    const double r1 = (-B - root) / (2 * A);
    const double r2 = (root - B) / (2 * A);
    // Both roots behind (or at) the origin: no hit. Testing r2 alone would be wrong for
    // A < 0, where r2 is the smaller root and r1 may still lie ahead of the origin.
    if (std::max(r1, r2) < SurfaceEpsilon) {
        return false;
    }
    const double z1 = P.z + r1 * d.z;
    const double z2 = P.z + r2 * d.z;
    if (r1 > SurfaceEpsilon && z1 >= 0 && z1 <= height) {
        t = r1;
    } else if (r2 > SurfaceEpsilon && z2 >= 0 && z2 <= height) {
        t = r2;
    } else {
        return false;
    }
    return true;
}
