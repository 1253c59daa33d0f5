// The record a successful ray test fills in.
#pragma once

#include <optional>

#include "math/vec.h"
#include "scene/material.h"

class SceneObject;

class Intersection {
public:
    /// The object hit; not owned.
    const SceneObject* object = nullptr;
    double t = 0;
    Vec3 N;
    /// A material computed for this very hit (mesh faces with per-vertex materials only).
    /// Held by value so that no query allocates.
    std::optional<Material> material;

    Intersection() = default;
    Intersection(const Intersection& other) = default;
    /// Copies object, t and N, and the own material when the source has one; a destination
    /// without a source material ends up with none.
    Intersection& operator=(const Intersection& other) = default;

    /// The record's own material when it has one, otherwise the hit object's.
    const Material& getMaterial() const;
    /// Replaces the record's own material.
    void setMaterial(const Material& m) { material = m; }
};
