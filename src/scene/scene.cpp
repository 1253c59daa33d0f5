// Scene preparation and the nearest-hit query.
#include "scene/scene.h"

#include <algorithm>
#include <limits>

#include "settings/trace_controls.h"

Scene::~Scene() {
    // Objects before the hierarchy that lists them and the transforms they point to.
    hierarchy.reset();
    objects.clear();
    lights.clear();
}

void Scene::prepareScene() {
    size_t bounded = 0;
    for (const auto& object : objects) {
        bounded += object->hasLocalBounds() ? 1 : 0;
    }
    boundedObjects.reserve(bounded);
    bool first = true;
    for (const auto& object : objects) {
        if (object->hasLocalBounds()) {
            boundedObjects.push_back(object.get());
            const Bounds box = object->worldBounds();
            if (first) {
                sceneBounds = box;
                first = false;
            } else {
                for (int a = 0; a < 3; ++a) {
                    sceneBounds.min[a] = std::min(sceneBounds.min[a], box.min[a]);
                    sceneBounds.max[a] = std::max(sceneBounds.max[a], box.max[a]);
                }
            }
        } else {
            unboundedObjects.push_back(object.get());
            if (object->canBeHit()) {
                testedUnboundedObjects.push_back(object.get());
            }
        }
    }
    clipBounds = sceneBounds;
    for (int a = 0; a < 3; ++a) {
        clipBounds.min[a] -= SurfaceEpsilon;
        clipBounds.max[a] += SurfaceEpsilon;
    }
    hierarchy = std::make_unique<ObjectBvh>();
    hierarchy->build(boundedObjects);
}

namespace {

inline void accept(const Intersection& cur, Intersection& hitRecord, bool& found) {
    if (!found || cur.t < hitRecord.t) {
        hitRecord = cur;
        found = true;
    }
}

}  // namespace

bool Scene::intersectUnbounded(Intersection& hitRecord, Intersection& cur,
                               MappedRayCache& mapped) const {
    bool found = false;
    for (const Geometry* g : testedUnboundedObjects) {
        cur.material.reset();
        if (g->intersectMapped(mapped.forNode(*g->transform), cur)) {
            accept(cur, hitRecord, found);
        }
    }
    return found;
}

bool Scene::intersectWithHierarchy(const Ray& ray, Intersection& hitRecord) const {
    Intersection cur;
    MappedRayCache mapped(ray);
    bool found = !testedUnboundedObjects.empty() && intersectUnbounded(hitRecord, cur, mapped);
    if (!hierarchy || boundedObjects.empty()) {
        return found;
    }
    // A hit counts only within the ray's stretch inside the scene box, grown by SurfaceEpsilon:
    // a surface lying on the box's boundary may come out a few units in the last place beyond
    // it. The nearest hit of the bounded objects counts when it lies within that stretch, so
    // the stretch is worked out only for a ray that hits something: the nearest hit beyond it
    // means that none lies within.
    Intersection best;
    if (!hierarchy->intersect(boundedObjects, ray, best, cur, mapped,
                              std::numeric_limits<double>::infinity())) {
        return found;
    }
    double tMin, tMax;
    if (clipBounds.intersect(ray, tMin, tMax) && best.t <= tMax) {
        accept(best, hitRecord, found);
    }
    return found;
}

bool Scene::intersectWithLoop(const Ray& ray, Intersection& hitRecord) const {
    Intersection cur;
    MappedRayCache mapped(ray);
    bool found = intersectUnbounded(hitRecord, cur, mapped);
    for (const Geometry* g : boundedObjects) {
        cur.material.reset();
        if (g->intersectMapped(mapped.forNode(*g->transform), cur)) {
            accept(cur, hitRecord, found);
        }
    }
    return found;
}

bool Scene::intersect(const Ray& ray, Intersection& hitRecord) const {
    if (settings::bspEnabled()) {
        return intersectWithHierarchy(ray, hitRecord);
    }
    return intersectWithLoop(ray, hitRecord);
}
