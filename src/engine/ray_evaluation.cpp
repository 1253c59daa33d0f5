// Recursive ray evaluation: local shading plus mirror reflection and refraction.
#include <cmath>

#include "engine/ray_tracer.h"

namespace {

/// Index of refraction of the medium outside every surface.
constexpr double AirIndex = 1.0003;

}  // namespace

Vec3 RayTracer::evaluateRay(const Scene& s, const Ray& ray, int depth,
                            const RenderSettings& settings, const Geometry* startsOn) const {
    Intersection hit;
    if (!s.intersect(ray, hit, settings, startsOn)) {
        return Vec3(0, 0, 0);
    }
    return evaluateHit(s, ray, hit, depth, settings);
}

Vec3 RayTracer::evaluateHit(const Scene& s, const Ray& ray, const Intersection& hit, int depth,
                            const RenderSettings& settings) const {
    const Material& m = hit.getMaterial();
    const Vec3 I = m.shade(s, ray, hit, settings);
    Vec3 Cr, Ct;
    const int limit = settings.depthLimit;
    if (depth >= limit) {
        return I;
    }
    const bool reflects = lengthSquared(m.reflective) > 0;
    const bool transmits = lengthSquared(m.transmissive) > 0;
    if (!reflects && !transmits) {
        // Neither ray is traced.
        return I + Cr + Ct;
    }
    const Vec3& d = ray.direction;
    Vec3 N = hit.N;
    const Vec3 Q = ray.origin + hit.t * d;

    if (reflects) {
        Vec3 R = d - 2 * dot(d, N) * N;
        R /= length(R);
        // No offset: every surface test ignores hits closer than its own minimum parameter.
        Cr = componentProduct(m.reflective,
                              evaluateRay(s, Ray(Q, R), depth + 1, settings, hit.object));
    }
    if (!transmits) {
        return I + Cr + Ct;
    }

    double ni, nt;
    if (dot(d, N) < 0) {
        ni = AirIndex;
        nt = m.index;
    } else {
        // Leaving the surface, a tangent ray included.
        ni = m.index;
        nt = AirIndex;
        N = -N;
    }
    const double eta = ni / nt;
    const double c = dot(-d, N);
    const double k = 1 + eta * eta * (c * c - 1);
    const bool totalInternalReflection = k < 0;
    if (!totalInternalReflection) {
        Vec3 T = eta * d + (eta * c - std::sqrt(k)) * N;
        T /= length(T);
        Ct = componentProduct(m.transmissive,
                              evaluateRay(s, Ray(Q, T), depth + 1, settings, hit.object));
    }
    return I + Cr + Ct;
}
