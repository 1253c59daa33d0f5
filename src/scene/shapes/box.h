// The axis-aligned unit cube centred on the local origin.
#pragma once

#include "scene/scene_element.h"

class Box : public MaterialSceneObject {
public:
    using MaterialSceneObject::MaterialSceneObject;

    bool localIntersect(const Ray& ray, Intersection& hitRecord) const override;
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override { return Bounds({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}); }

    /// Outward normal at a surface point Q: the first face, in the order +x, -x, +y, -y, +z, -z,
    /// whose window (the face plane +- SurfaceEpsilon, bounds inclusive) holds the matching
    /// coordinate of Q. A point that no window holds (rounding at very large local coordinates)
    /// gets the normal of the face whose plane is nearest, the earlier face on a tie.
    static Vec3 faceNormal(const Vec3& Q);
};
