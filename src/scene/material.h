// The optical coefficients of a surface, their arithmetic, and the local shading model.
#pragma once

#include "math/vec.h"

class Scene;
struct Ray;
class Intersection;
struct RenderSettings;

class Material {
public:
    Vec3 emissive;
    Vec3 ambient;
    Vec3 specular;
    Vec3 diffuse;
    Vec3 reflective;
    Vec3 transmissive;
    double shininess = 0;
    double index = 1.0;

    Material() = default;
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
    virtual ~Material() = default;

    /// Adds every field of n, the index and shininess included.
    Material& operator+=(const Material& n);

    /// Local illumination at a hit: emission, ambient, and per light diffuse and specular,
    /// shadowed and scaled by the distance falloff, with the ambient level, the falloff and
    /// the shadow rays' search taken from the settings. evaluateRay calls it for every hit.
    /// Virtual so that a kind of material may shade otherwise; the program has none, so every
    /// hit is shaded by this one.
    virtual Vec3 shade(const Scene& scene, const Ray& ray, const Intersection& hit,
                       const RenderSettings& settings) const;
};

/// Every field of m multiplied by s, the index and shininess included.
Material operator*(double s, const Material& m);
