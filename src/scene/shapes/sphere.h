// The unit sphere at the local origin.
#pragma once

#include "scene/scene_element.h"

// Tests rays against a sphere of radius 1 and reports the box that just encloses it, for placement
// among other objects.
class Sphere : public MaterialSceneObject {
public:
    using MaterialSceneObject::MaterialSceneObject;

    bool localIntersect(const Ray& ray, Intersection& hitRecord) const override;
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override { return Bounds({-1, -1, -1}, {1, 1, 1}); }
};
