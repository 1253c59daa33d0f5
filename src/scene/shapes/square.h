// The flat two-sided unit square in the local plane z = 0.
#pragma once

#include "scene/scene_element.h"

class Square : public MaterialSceneObject {
public:
    using MaterialSceneObject::MaterialSceneObject;

    bool localIntersect(const Ray& ray, Intersection& hitRecord) const override;
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override {
        return Bounds({-0.5, -0.5, -SurfaceEpsilon}, {0.5, 0.5, SurfaceEpsilon});
    }
};
