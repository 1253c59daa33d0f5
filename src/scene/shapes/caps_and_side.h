// The hit of a shape made of end discs and a side: what cylinders and cones share.
#pragma once

#include "scene/intersection.h"
#include "scene/ray.h"

/// The hit of the end discs of a shape along z: z = 0 with radius bottomRadius and z = height
/// with radius topRadius. The disc the ray meets first is taken when the hit lies ahead and
/// within its radius, else the other one; the normal faces the incoming ray, for either disc.
inline bool capsHit(const Ray& ray, double height, double bottomRadius, double topRadius,
                    Intersection& hitRecord) {
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    if (d.z == 0) {
        return false;
    }
    double tNear, tFar, rNear, rFar;
    if (d.z > 0) {
        tNear = -P.z / d.z;
        rNear = bottomRadius;
        tFar = (height - P.z) / d.z;
        rFar = topRadius;
    } else {
        tNear = (height - P.z) / d.z;
        rNear = topRadius;
        tFar = -P.z / d.z;
        rFar = bottomRadius;
    }
    if (tFar < SurfaceEpsilon) {
        return false;
    }
    double t;
    const Vec3 qNear = P + tNear * d;
    const Vec3 qFar = P + tFar * d;
    if (tNear >= SurfaceEpsilon && qNear.x * qNear.x + qNear.y * qNear.y <= rNear * rNear) {
        t = tNear;
    } else if (qFar.x * qFar.x + qFar.y * qFar.y <= rFar * rFar) {
        t = tFar;
    } else {
        return false;
    }
    hitRecord.t = t;
    hitRecord.N = d.z > 0 ? Vec3(0, 0, -1) : Vec3(0, 0, 1);
    return true;
}

/// The shape's side hit alone: its parameter, then the normal there.
template <typename Shape>
bool sideHit(const Shape& shape, const Ray& ray, Intersection& hitRecord) {
    double t;
    if (!shape.bodyParameter(ray, t)) {
        return false;
    }
    hitRecord.t = t;
    hitRecord.N = shape.bodyNormal(ray, t);
    return true;
}

/// The nearer of the shape's cap hit and side hit; a side hit replaces a cap hit only when it
/// is strictly nearer, so the cap wins a tie. The side's normal is worked out only for a side
/// hit that is taken.
template <typename Shape>
bool nearestOfCapsAndSide(const Shape& shape, const Ray& ray, Intersection& hitRecord) {
    hitRecord.object = &shape;
    double t;
    if (!shape.intersectCaps(ray, hitRecord)) {
        if (!shape.bodyParameter(ray, t)) {
            return false;
        }
    } else {
        if (!(shape.bodyParameter(ray, t) && t < hitRecord.t)) {
            return true;
        }
        // The side's record replaces the cap's whole, and it has no material of its own.
        hitRecord.material.reset();
    }
    hitRecord.t = t;
    hitRecord.N = shape.bodyNormal(ray, t);
    return true;
}
