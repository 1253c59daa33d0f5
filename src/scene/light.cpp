// Light falloff, directions and shadow rays.
#include "scene/light.h"

#include "scene/scene.h"
#include "settings/trace_controls.h"

namespace {

// A shadow loop gives up after this many transparent blockers. Every new ray starts past the
// previous blocker, so ordinary scenes end far sooner; the cap only guards against surfaces
// that rounding keeps reporting at a standstill (huge or not-a-number coordinates).
constexpr int MaxShadowBlockers = 100000;

}  // namespace

double PointLight::distanceAttenuation(const Vec3& P) const {
    const double d = length(position - P);
    return settings::distanceAttenuation(d);
}

Vec3 PointLight::directionToLight(const Vec3& P) const {
    const Vec3 w = position - P;
    return w / length(w);
}

Vec3 PointLight::shadowAttenuation(const Vec3& P) const {
    const Vec3 L = directionToLight(P);
    Ray ray(P + SurfaceEpsilon * L, L);
    Vec3 atten(1, 1, 1);
    Intersection hitRecord;
    if (!scene->intersect(ray, hitRecord)) {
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
        if (!scene->intersect(ray, hitRecord)) {
            return atten;
        }
    }
    return atten;
}

Vec3 DirectionalLight::shadowAttenuation(const Vec3& P) const {
    const Vec3 L = directionToLight(P);
    Ray ray(P + SurfaceEpsilon * L, L);
    Vec3 atten(1, 1, 1);
    Intersection hitRecord;
    for (int n = 0; n < MaxShadowBlockers && scene->intersect(ray, hitRecord); ++n) {
        const Vec3 filter = hitRecord.getMaterial().transmissive;
        // A normal of zero length, or not a number, filters nothing.
        if (lengthSquared(hitRecord.N) > 0) {
            atten = componentProduct(atten, filter);
        }
        if (filter == Vec3(0, 0, 0)) {
            return atten;
        }
        ray = Ray(ray.at(hitRecord.t) + SurfaceEpsilon * L, L);
        hitRecord.material.reset();
    }
    return atten;
}
