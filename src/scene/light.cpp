// Light falloff, directions and shadow rays.
#include "scene/light.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "scene/scene.h"
#include "util/worker_threads.h"

namespace {

// A shadow loop gives up after this many transparent blockers. Every new ray starts past the
// previous blocker, so ordinary scenes end far sooner; the cap only guards against surfaces
// that rounding keeps reporting at a standstill (huge or not-a-number coordinates).
constexpr int MaxShadowBlockers = 100000;

// Objects checked per claim of the scan; a scene of fewer is checked on one thread.
constexpr size_t ScanChunk = 2048;

bool boundedFilter(const Vec3& filter) {
    return std::fabs(filter.x) <= 1 && std::fabs(filter.y) <= 1 && std::fabs(filter.z) <= 1;
}

// Whether every hit on g has a bounded filter. A mesh is never hit itself, but its faces blend
// its per-vertex materials, which the scan does not follow.
bool boundedFilters(const Geometry& g) {
    if (!g.canBeHit()) {
        return !g.partsBlendMaterials();
    }
    const auto* object = dynamic_cast<const SceneObject*>(&g);
    return object == nullptr || boundedFilter(object->getMaterial().transmissive);
}

}  // namespace

void markFiniteShadows(Scene& scene) {
    std::atomic<bool> bounded{true};
    // Once one object is found, the chunks still handed out are skipped.
    forEachChunkOnThreads(scene.objects.size(), ScanChunk, [&](size_t, size_t from, size_t to) {
        for (size_t k = from; k < to && bounded.load(std::memory_order_relaxed); ++k) {
            if (!boundedFilters(*scene.objects[k])) {
                bounded.store(false, std::memory_order_relaxed);
            }
        }
    });
    for (const auto& light : scene.lights) {
        light->finiteShadows = bounded.load(std::memory_order_relaxed);
    }
}

double PointLight::distanceAttenuation(const Vec3& P, const RenderSettings& settings) const {
    return settings.distanceAttenuation(position, P);
}

Vec3 PointLight::directionToLight(const Vec3& P) const {
    const Vec3 w = position - P;
    return w / length(w);
}

Vec3 PointLight::shadowAlong(const Vec3& P, const Vec3& L, const RenderSettings& settings,
                             const Geometry* startsOn) const {
    Ray ray(P + SurfaceEpsilon * L, L);
    Vec3 atten(1, 1, 1);
    Intersection hitRecord;
    if (!scene->intersect(ray, hitRecord, settings, startsOn)) {
        return atten;
    }
    const double lightDistance2 = lengthSquared(position - P);
    for (int n = 0; n < MaxShadowBlockers; ++n) {
        const Vec3 hitPoint = ray.at(hitRecord.t);
        ray = Ray(hitPoint + SurfaceEpsilon * L, L);
        // Both distances are measured from the shaded point, not from the current ray.
        if (lengthSquared(hitPoint - P) > lightDistance2) {
            return atten;
        }
        const Vec3 filter = hitRecord.getMaterial().transmissive;
        atten = componentProduct(atten, filter);
        if (filter == Vec3(0, 0, 0)) {
            return atten;
        }
        hitRecord.material.reset();
        // The next ray leaves the blocker just hit.
        if (!scene->intersect(ray, hitRecord, settings, hitRecord.object)) {
            return atten;
        }
    }
    return atten;
}

Vec3 DirectionalLight::shadowAlong(const Vec3& P, const Vec3& L, const RenderSettings& settings,
                                   const Geometry* startsOn) const {
    Ray ray(P + SurfaceEpsilon * L, L);
    Vec3 atten(1, 1, 1);
    Intersection hitRecord;
    for (int n = 0; n < MaxShadowBlockers && scene->intersect(ray, hitRecord, settings, startsOn);
         ++n) {
        const Vec3 filter = hitRecord.getMaterial().transmissive;
        // A normal of zero length, or not a number, filters nothing.
        if (lengthSquared(hitRecord.N) > 0) {
            atten = componentProduct(atten, filter);
        }
        if (filter == Vec3(0, 0, 0)) {
            return atten;
        }
        ray = Ray(ray.at(hitRecord.t) + SurfaceEpsilon * L, L);
        startsOn = hitRecord.object;
        hitRecord.material.reset();
    }
    return atten;
}
