// The hit of a shape made of end discs and a side: what cylinders and cones share.
#pragma once

#include "scene/intersection.h"
#include "scene/ray.h"

/// The nearer of the shape's cap hit and side hit; a side hit replaces a cap hit only when it
/// is strictly nearer, so the cap wins a tie.
template <typename Shape>
bool nearestOfCapsAndSide(const Shape& shape, const Ray& ray, Intersection& hitRecord) {
    hitRecord.object = &shape;
    if (!shape.intersectCaps(ray, hitRecord)) {
        return shape.intersectBody(ray, hitRecord);
    }
    Intersection side;
    if (shape.intersectBody(ray, side) && side.t < hitRecord.t) {
        hitRecord = side;
        hitRecord.object = &shape;
    }
    return true;
}
