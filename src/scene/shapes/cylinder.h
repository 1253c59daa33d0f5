// The unit cylinder: axis along local z, radius 1, from z = 0 to z = 1, optionally capped.
#pragma once

#include "scene/scene_element.h"

class Cylinder : public MaterialSceneObject {
public:
    /// The end discs at z = 0 and z = 1 exist.
    bool capped = true;

    using MaterialSceneObject::MaterialSceneObject;

    /// Nearest of the disc and side hits; on equal t the disc wins.
    bool localIntersect(const Ray& ray, Intersection& hitRecord) const override;
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override { return Bounds({-1, -1, 0}, {1, 1, 1}); }

    /// The end discs; sets only t and N on a hit. Accepts t equal to SurfaceEpsilon.
    /// localIntersect calls it first.
    bool intersectCaps(const Ray& ray, Intersection& hitRecord) const;
    /// The side; sets only t and N on a hit. The normal is the outward radial one. The side
    /// on its own, for tests: localIntersect takes bodyParameter and works out bodyNormal only
    /// for a side hit it keeps.
    bool intersectBody(const Ray& ray, Intersection& hitRecord) const;
    /// The first step of intersectBody: the parameter of its hit.
    bool bodyParameter(const Ray& ray, double& t) const;
    /// The second step of intersectBody: the normal at its hit at t.
    Vec3 bodyNormal(const Ray& ray, double t) const;
};
