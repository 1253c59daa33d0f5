// Point and directional lights with coloured shadows through transparent blockers.
#pragma once

#include "math/vec.h"
#include "scene/scene_element.h"

class Light : public SceneElement {
public:
    /// The scene whose objects cast the light's shadows; not owned.
    Scene* scene;
    Vec3 color;

    Light(Scene* s, const Vec3& c) : scene(s), color(c) {}

    /// Colour-valued fraction of the light that reaches P through the scene.
    virtual Vec3 shadowAttenuation(const Vec3& P) const = 0;
    /// Scalar falloff with the distance from P.
    virtual double distanceAttenuation(const Vec3& P) const = 0;
    virtual Vec3 getColor(const Vec3& P) const = 0;
    /// Unit vector from P toward the light.
    virtual Vec3 directionToLight(const Vec3& P) const = 0;
};

class PointLight : public Light {
public:
    Vec3 position;

    PointLight(Scene* s, const Vec3& p, const Vec3& c) : Light(s, c), position(p) {}

    Vec3 shadowAttenuation(const Vec3& P) const override;
    double distanceAttenuation(const Vec3& P) const override;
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

    Vec3 shadowAttenuation(const Vec3& P) const override;
    double distanceAttenuation(const Vec3&) const override { return 1.0; }
    Vec3 getColor(const Vec3&) const override { return color; }
    Vec3 directionToLight(const Vec3&) const override { return -direction; }
};
