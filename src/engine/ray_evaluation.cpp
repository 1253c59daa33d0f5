// Recursive ray evaluation: local shading plus mirror reflection and refraction.
#include <cmath>

#include "engine/ray_tracer.h"
#include "settings/trace_controls.h"

namespace {

/// Index of refraction of the medium outside every surface.
constexpr double AirIndex = 1.0003;

}  // namespace

Vec3 RayTracer::evaluateRay(const Scene& s, const Ray& ray, int depth) const {
    Intersection hit;
    if (!s.intersect(ray, hit)) {
        return Vec3(0, 0, 0);
    }
    const Material& m = hit.getMaterial();
    const Vec3 I = m.shade(s, ray, hit);
    Vec3 Cr, Ct;
    const int limit = settings::depthLimit();
    if (depth >= limit) {
        return I;
    }
    const Vec3& d = ray.direction;
    Vec3 N = hit.N;
    const Vec3 Q = ray.origin + hit.t * d;

    Vec3 R = d - 2 * dot(d, N) * N;
    R /= length(R);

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
    Vec3 T;
    if (!totalInternalReflection) {
        T = eta * d + (eta * c - std::sqrt(k)) * N;
        T /= length(T);
    }
    // No offset: every surface test ignores hits closer than its own minimum parameter.
    if (lengthSquared(m.reflective) > 0) {
        Cr = componentProduct(m.reflective, evaluateRay(s, Ray(Q, R), depth + 1));
    }
    if (lengthSquared(m.transmissive) > 0 && !totalInternalReflection) {
        Ct = componentProduct(m.transmissive, evaluateRay(s, Ray(Q, T), depth + 1));
    }
    return I + Cr + Ct;
}
