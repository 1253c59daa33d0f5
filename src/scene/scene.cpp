// Scene preparation and the nearest-hit query.
#include "scene/scene.h"

#include <algorithm>
#include <limits>

#include "settings/trace_controls.h"

Scene::~Scene() {
    // Objects before the tree that lists them and the transforms they point to.
    bspTree.reset();
    objects.clear();
    lights.clear();
}

void Scene::prepareScene() {
    bspTree = std::make_unique<BspTree>();
    bool first = true;
    for (const auto& object : objects) {
        if (object->hasLocalBounds()) {
            boundedObjects.push_back(object.get());
            if (first) {
                sceneBounds = object->bounds;
                first = false;
            } else {
                for (int a = 0; a < 3; ++a) {
                    sceneBounds.min[a] = std::min(sceneBounds.min[a], object->bounds.min[a]);
                    sceneBounds.max[a] = std::max(sceneBounds.max[a], object->bounds.max[a]);
                }
            }
        } else {
            unboundedObjects.push_back(object.get());
            if (object->canBeHit()) {
                testedUnboundedObjects.push_back(object.get());
            }
        }
    }
    bspTree->build(boundedObjects, 13, 5, sceneBounds);
}

namespace {

inline void accept(const Intersection& cur, Intersection& hitRecord, bool& found) {
    if (!found || cur.t < hitRecord.t) {
        hitRecord = cur;
        found = true;
    }
}

}  // namespace

bool Scene::intersectUnbounded(const Ray& ray, Intersection& hitRecord, Intersection& cur) const {
    bool found = false;
    for (const Geometry* g : testedUnboundedObjects) {
        cur.material.reset();
        if (g->intersect(ray, cur)) {
            accept(cur, hitRecord, found);
        }
    }
    return found;
}

bool Scene::intersectWithTree(const Ray& ray, Intersection& hitRecord) const {
    Intersection cur;
    bool found = intersectUnbounded(ray, hitRecord, cur);
    if (!bspTree || !bspTree->root) {
        return found;
    }
    // A hit counts only within the ray's stretch inside the scene box, grown by the same slack
    // the cells' overlap test allows: a surface lying on the box's boundary may come out a few
    // units in the last place beyond it. The nearest hit along the whole ray lies within that
    // stretch exactly when the nearest hit within it exists, so the stretch is worked out only
    // for rays that hit something.
    cur.material.reset();
    if (!bspTree->intersect(ray, cur, 0, std::numeric_limits<double>::infinity())) {
        return found;
    }
    double tMin, tMax;
    if (bspTree->clipBounds.intersect(ray, tMin, tMax) && cur.t <= tMax) {
        accept(cur, hitRecord, found);
    }
    return found;
}

bool Scene::intersectWithLoop(const Ray& ray, Intersection& hitRecord) const {
    Intersection cur;
    bool found = intersectUnbounded(ray, hitRecord, cur);
    for (const Geometry* g : boundedObjects) {
        cur.material.reset();
        if (g->intersect(ray, cur)) {
            accept(cur, hitRecord, found);
        }
    }
    return found;
}

bool Scene::intersect(const Ray& ray, Intersection& hitRecord) const {
    if (settings::bspEnabled()) {
        return intersectWithTree(ray, hitRecord);
    }
    return intersectWithLoop(ray, hitRecord);
}
