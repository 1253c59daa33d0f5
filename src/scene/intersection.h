// The record a successful ray test fills in.
#pragma once

#include <new>

#include "math/vec.h"
#include "scene/material.h"

class SceneObject;

/// An optional material, as std::optional<Material> is, except that a new one leaves its
/// storage as it finds it: the standard one clears all of it, and every query makes a record.
class OptionalMaterial {
public:
    OptionalMaterial() noexcept {}
    OptionalMaterial(const OptionalMaterial& other) : engaged(false) {
        if (other.engaged) {
            new (&value) Material(other.value);
            engaged = true;
        }
    }
    OptionalMaterial& operator=(const OptionalMaterial& other) {
        if (!other.engaged) {
            reset();
        } else {
            *this = other.value;
        }
        return *this;
    }
    OptionalMaterial& operator=(const Material& m) {
        if (engaged) {
            value = m;
        } else {
            new (&value) Material(m);
            engaged = true;
        }
        return *this;
    }
    ~OptionalMaterial() { reset(); }

    void reset() noexcept {
        if (engaged) {
            value.~Material();
            engaged = false;
        }
    }
    bool has_value() const noexcept { return engaged; }
    explicit operator bool() const noexcept { return engaged; }
    const Material& operator*() const { return value; }
    Material& operator*() { return value; }
    const Material* operator->() const { return &value; }
    Material* operator->() { return &value; }

private:
    union {
        Material value;
    };
    bool engaged = false;
};

class Intersection {
public:
    /// The object hit; not owned.
    const SceneObject* object = nullptr;
    double t = 0;
    Vec3 N;
    /// A material computed for this very hit (mesh faces with per-vertex materials only).
    /// Held by value so that no query allocates.
    OptionalMaterial material;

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
