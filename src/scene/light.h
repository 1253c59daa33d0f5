// Point and directional lights with coloured shadows through transparent blockers.
#pragma once

#include "math/vec.h"
#include "scene/scene_element.h"
#include "settings/render_settings.h"

class Light : public SceneElement {
public:
    /// The scene whose objects cast the light's shadows; not owned.
    Scene* scene;
    Vec3 color;
    /// Whether every shadowAttenuation of this light is known to be finite: set by
    /// markFiniteShadows once the scene is complete, false until then.
    bool finiteShadows = false;

    Light(Scene* s, const Vec3& c) : scene(s), color(c) {}

    /// Colour-valued fraction of the light that reaches P through the scene, searched as the
    /// settings say.
    Vec3 shadowAttenuation(const Vec3& P, const RenderSettings& settings) const {
        return shadowAlong(P, directionToLight(P), settings, nullptr);
    }
    /// The same, given L = directionToLight(P) as already computed by the caller, and the
    /// object P lies on when known (a hint for the search, see Scene::intersect).
    virtual Vec3 shadowAlong(const Vec3& P, const Vec3& L, const RenderSettings& settings,
                             const Geometry* startsOn) const = 0;
    /// Scalar falloff with the distance from P under the settings' attenuation.
    virtual double distanceAttenuation(const Vec3& P, const RenderSettings& settings) const = 0;
    virtual Vec3 getColor(const Vec3& P) const = 0;
    /// Unit vector from P toward the light.
    virtual Vec3 directionToLight(const Vec3& P) const = 0;
};

class PointLight : public Light {
public:
    Vec3 position;

    PointLight(Scene* s, const Vec3& p, const Vec3& c) : Light(s, c), position(p) {}

    Vec3 shadowAlong(const Vec3& P, const Vec3& L, const RenderSettings& settings,
                     const Geometry* startsOn) const override;
    double distanceAttenuation(const Vec3& P, const RenderSettings& settings) const override;
    Vec3 getColor(const Vec3&) const override { return color; }
    Vec3 directionToLight(const Vec3& P) const override;
};

class DirectionalLight : public Light {
public:
    /// Unit direction in which the light travels.
    Vec3 direction;

    /// Stores d divided by its length.
    DirectionalLight(Scene* s, const Vec3& d, const Vec3& c)
        : Light(s, c), direction(d / length(d)) {}

    Vec3 shadowAlong(const Vec3& P, const Vec3& L, const RenderSettings& settings,
                     const Geometry* startsOn) const override;
    double distanceAttenuation(const Vec3&, const RenderSettings&) const override { return 1.0; }
    Vec3 getColor(const Vec3&) const override { return color; }
    Vec3 directionToLight(const Vec3&) const override { return -direction; }
};

/// Sets finiteShadows on every light of a complete scene: true when the filter of every hit a
/// shadow ray can meet is finite and at most 1 in magnitude in each component, so that no
/// product of filters grows beyond 1. That is, every object's material has such a transmissive
/// colour and no mesh blends per-vertex materials at its hits.
void markFiniteShadows(Scene& scene);
