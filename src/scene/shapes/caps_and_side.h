// The hit of a shape made of end discs and a side: what cylinders and cones share.
#pragma once

#include "scene/intersection.h"
#include "scene/ray.h"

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
