// Scene preparation and the nearest-hit query.
#include "scene/scene.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "util/worker_threads.h"

Scene::~Scene() {
    // The search before the objects it lists, the objects before the transforms they point to.
    hitSearch.reset();
    objects.clear();
    lights.clear();
}

namespace {

// One side of a stretch of boxes folded by std::min (or std::max): the value the fold keeps
// when it starts from a number. A value that is not a number never replaces one that is, and
// of equal values the first is kept, so folding the stretches in order into the first box's
// side gives what folding every box in order gives: that side itself when it is not a number
// (nothing replaces it), the fold over the numbers otherwise.
struct StretchSide {
    double value = 0;
    bool any = false;

    void add(double v, bool largest) {
        if (v != v) {
            return;
        }
        if (!any || (largest ? value < v : v < value)) {
            value = v;
            any = true;
        }
    }
    void foldInto(double& side, bool largest) const {
        if (any) {
            side = largest ? std::max(side, value) : std::min(side, value);
        }
    }
};

struct StretchBox {
    StretchSide min[3];
    StretchSide max[3];
};

}  // namespace

void Scene::prepareScene(HitSearchBuilder build) {
    // Which objects have a box is asked on all cores (a million mesh faces are 40 MB to read
    // through); the lists are then filled in order on this thread.
    const size_t total = objects.size();
    constexpr size_t FlagChunk = 8192;
    const std::unique_ptr<char[]> hasBox(new char[total]);
    forEachChunkOnThreads(total, FlagChunk, [&](size_t, size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            hasBox[k] = objects[k]->hasLocalBounds() ? 1 : 0;
        }
    });
    size_t bounded = 0;
    for (size_t k = 0; k < total; ++k) {
        bounded += static_cast<size_t>(hasBox[k]);
    }
    boundedObjects.reserve(bounded);
    for (size_t k = 0; k < total; ++k) {
        const auto& object = objects[k];
        if (hasBox[k] != 0) {
            boundedObjects.push_back(object.get());
        } else {
            unboundedObjects.push_back(object.get());
            if (object->canBeHit()) {
                testedUnboundedObjects.push_back(object.get());
            }
        }
    }
    // The scene box is folded from the world boxes in list order, as std::min and std::max
    // over them would fold it one by one; the boxes of a long list are worked out on all
    // cores, a stretch each, and the stretches folded in order.
    const size_t count = boundedObjects.size();
    constexpr size_t Chunk = 2048;
    std::vector<StretchBox> stretches(chunkCount(count, Chunk));
    Bounds first;
    forEachChunkOnThreads(count, Chunk, [&](size_t c, size_t from, size_t to) {
        StretchBox& stretch = stretches[c];
        for (size_t k = from; k < to; ++k) {
            const Bounds box = boundedObjects[k]->worldBounds();
            if (k == 0) {
                first = box;
            }
            for (int a = 0; a < 3; ++a) {
                stretch.min[a].add(box.min[a], false);
                stretch.max[a].add(box.max[a], true);
            }
        }
    });
    if (count > 0) {
        sceneBounds = first;
        for (const StretchBox& stretch : stretches) {
            for (int a = 0; a < 3; ++a) {
                stretch.min[a].foldInto(sceneBounds.min[a], false);
                stretch.max[a].foldInto(sceneBounds.max[a], true);
            }
        }
    }
    clipBounds = sceneBounds;
    for (int a = 0; a < 3; ++a) {
        clipBounds.min[a] -= SurfaceEpsilon;
        clipBounds.max[a] += SurfaceEpsilon;
    }
    hitSearch = build(boundedObjects);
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

bool Scene::intersectWithHierarchy(const Ray& ray, Intersection& hitRecord,
                                   const Geometry* startsOn) const {
    Intersection cur;
    MappedRayCache mapped(ray);
    if (startsOn != nullptr && startsOn->transform != nullptr) {
        mapped.forNode(*startsOn->transform);
    }
    bool found = !testedUnboundedObjects.empty() && intersectUnbounded(hitRecord, cur, mapped);
    if (!hitSearch || boundedObjects.empty()) {
        return found;
    }
    // A hit counts only within the ray's stretch inside the scene box, grown by SurfaceEpsilon:
    // a surface lying on the box's boundary may come out a few units in the last place beyond
    // it. The nearest hit of the bounded objects counts when it lies within that stretch, so
    // the stretch is worked out only for a ray that hits something: the nearest hit beyond it
    // means that none lies within.
    Intersection best;
    if (!hitSearch->nearestHit(ray, best, cur, mapped, std::numeric_limits<double>::infinity())) {
        return found;
    }
    // Most hits lie well inside the box, where no division is needed to tell.
    double tMin, tMax;
    if (clipBounds.surelyHolds(ray, best.t) ||
        (clipBounds.intersect(ray, tMin, tMax) && best.t <= tMax)) {
        accept(best, hitRecord, found);
    }
    return found;
}

void Scene::intersectPacketWithHierarchy(const Ray* rays, int n, Intersection* hitRecords,
                                         bool* found, const Geometry* const* startsOn) const {
    InPlace<MappedRayCache, MaxPacketRays> mapped;
    MappedRayCache* mappedAt[MaxPacketRays];
    Intersection cur[MaxPacketRays];
    for (int k = 0; k < n; ++k) {
        mappedAt[k] = &mapped.make(rays[k]);
        const Geometry* hint = startsOn != nullptr ? startsOn[k] : nullptr;
        if (hint != nullptr && hint->transform != nullptr) {
            mappedAt[k]->forNode(*hint->transform);
        }
        found[k] = !testedUnboundedObjects.empty() &&
                   intersectUnbounded(hitRecords[k], cur[k], *mappedAt[k]);
    }
    if (!hitSearch || boundedObjects.empty()) {
        return;
    }
    // Each ray's nearest bounded hit counts as in intersectWithHierarchy: within its stretch
    // inside the scene box.
    Intersection best[MaxPacketRays];
    bool any[MaxPacketRays];
    hitSearch->nearestHits(HitPacket{n, rays, best, cur, mappedAt, any},
                           std::numeric_limits<double>::infinity());
    for (int k = 0; k < n; ++k) {
        double tMin, tMax;
        if (any[k] && (clipBounds.surelyHolds(rays[k], best[k].t) ||
                       (clipBounds.intersect(rays[k], tMin, tMax) && best[k].t <= tMax))) {
            accept(best[k], hitRecords[k], found[k]);
        }
    }
}

void Scene::intersectPacket(const Ray* rays, int n, Intersection* hitRecords, bool* found,
                            const RenderSettings& settings, const Geometry* const* startsOn) const {
    if (!settings.accelerated) {
        for (int k = 0; k < n; ++k) {
            found[k] = intersectWithLoop(rays[k], hitRecords[k]);
        }
        return;
    }
    if (!hitSearch || !hitSearch->walksPackets()) {
        for (int k = 0; k < n; ++k) {
            found[k] = intersectWithHierarchy(rays[k], hitRecords[k],
                                              startsOn != nullptr ? startsOn[k] : nullptr);
        }
        return;
    }
    for (int at = 0; at < n; at += MaxPacketRays) {
        const int count = n - at < MaxPacketRays ? n - at : MaxPacketRays;
        intersectPacketWithHierarchy(rays + at, count, hitRecords + at, found + at,
                                     startsOn != nullptr ? startsOn + at : nullptr);
    }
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

bool Scene::intersect(const Ray& ray, Intersection& hitRecord, const RenderSettings& settings,
                      const Geometry* startsOn) const {
    if (settings.accelerated) {
        return intersectWithHierarchy(ray, hitRecord, startsOn);
    }
    return intersectWithLoop(ray, hitRecord);
}
