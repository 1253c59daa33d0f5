// The local illumination model: emission, ambient, and diffuse and specular per light.
#include <cmath>

#include "scene/intersection.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "settings/render_settings.h"

namespace {

bool finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

Vec3 Material::shade(const Scene& scene, const Ray& ray, const Intersection& hit,
                     const RenderSettings& settings) const {
    const Vec3 P = ray.at(hit.t);
    // V is used as it comes and N is not turned toward the viewer.
    const Vec3 V = -ray.direction;
    const Vec3& N = hit.N;
    const double level = settings.ambientLight;

    Vec3 I = emissive;
    for (int c = 0; c < 3; ++c) {
        I[c] = I[c] + ((1 - transmissive[c]) * ambient[c]) * level;
    }
    const double exponent = shininess * 128;
    // With finite coefficients, a light that neither lights the surface nor shows a highlight
    // on it adds a product with a zero factor and otherwise finite ones: a zero, which leaves
    // every sum as it is.
    const bool finiteTerms = finite(specular) && finite(diffuse) && finite(transmissive);
    for (const auto& light : scene.lights) {
        const Vec3 L = light->directionToLight(P);
        const Vec3 C = light->getColor(P);
        const double nl = dot(N, L);
        const Vec3 R = 2 * nl * N - L;
        const double dn = nl > 0 ? nl : 0;
        const double rv = dot(R, V);
        const double sv = rv > 0 ? rv : 0;
        // pow(0, 0) is 1, so the default shininess lights every angle fully; pow(0, y) is 0
        // for every y > 0, and pow(x, 0) is 1 for every x, so neither needs the call.
        const double highlight = exponent == 0             ? 1.0
                                 : sv == 0 && exponent > 0 ? 0.0
                                                           : std::pow(sv, exponent);
        const double falloff = light->distanceAttenuation(P, settings);
        if (dn == 0 && highlight == 0 && finiteTerms && light->finiteShadows && finite(C) &&
            std::isfinite(falloff)) {
            // No shadow ray is needed to know that the light adds nothing.
            continue;
        }
        const Vec3 A = falloff * light->shadowAlong(P, L, settings, hit.object);
        for (int c = 0; c < 3; ++c) {
            I[c] = I[c] + (specular[c] * highlight + (1 - transmissive[c]) * dn * diffuse[c]) *
                              C[c] * A[c];
        }
    }
    const double f = settings.distanceAttenuation(P, ray.origin);
    return I * f;
}
