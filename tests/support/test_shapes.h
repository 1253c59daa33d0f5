// Shapes that exist only in the tests: a unit cube and a surface whose local test is scripted.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "scene/ray.h"
#include "scene/scene_element.h"

namespace testing_support {

/// The cube from (-0.5, -0.5, -0.5) to (0.5, 0.5, 0.5), for scenes whose surfaces lie exactly
/// on the scene box; the hit rule is the primitives' one (t > SurfaceEpsilon).
class TestCube : public MaterialSceneObject {
public:
    using MaterialSceneObject::MaterialSceneObject;

    bool localIntersect(const Ray& ray, Intersection& hit) const override {
        double tNear = -std::numeric_limits<double>::infinity();
        double tFar = std::numeric_limits<double>::infinity();
        int axisNear = -1, axisFar = -1;
        for (int a = 0; a < 3; ++a) {
            const double o = ray.origin[a], d = ray.direction[a];
            if (d == 0) {
                if (o < -0.5 || o > 0.5) {
                    return false;
                }
                continue;
            }
            double t1 = (-0.5 - o) / d, t2 = (0.5 - o) / d;
            if (t1 > t2) {
                std::swap(t1, t2);
            }
            if (t1 > tNear) {
                tNear = t1;
                axisNear = a;
            }
            if (t2 < tFar) {
                tFar = t2;
                axisFar = a;
            }
        }
        if (tNear > tFar || tFar <= SurfaceEpsilon) {
            return false;
        }
        const bool front = tNear > SurfaceEpsilon;
        const double t = front ? tNear : tFar;
        const int axis = front ? axisNear : axisFar;
        hit.object = this;
        hit.t = t;
        hit.N = Vec3();
        hit.N[axis] = ray.origin[axis] + t * ray.direction[axis] > 0 ? 1 : -1;
        return true;
    }
    bool hasLocalBounds() const override { return true; }
    Bounds localBounds() const override { return Bounds({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}); }
};

/// A surface whose local test is a function of the local ray: it fills t and N (and may set
/// an own material) and returns whether there is a hit. Unbounded unless given a local box.
class ScriptedSurface : public MaterialSceneObject {
public:
    using Test = std::function<bool(const Ray&, Intersection&)>;

    ScriptedSurface(Scene* s, std::unique_ptr<Material> m, Test t)
        : MaterialSceneObject(s, std::move(m)), test(std::move(t)) {}
    ScriptedSurface(Scene* s, std::unique_ptr<Material> m, Test t, const Bounds& localBox)
        : MaterialSceneObject(s, std::move(m)), test(std::move(t)), box(localBox), bounded(true) {}

    bool localIntersect(const Ray& ray, Intersection& hit) const override {
        if (!test(ray, hit)) {
            return false;
        }
        hit.object = this;
        return true;
    }
    bool hasLocalBounds() const override { return bounded; }
    Bounds localBounds() const override { return box; }

private:
    Test test;
    Bounds box;
    bool bounded = false;
};

}  // namespace testing_support
