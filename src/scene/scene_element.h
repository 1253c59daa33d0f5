// The family of everything placed in a scene: elements, geometry, objects with a material.
#pragma once

#include <memory>

#include "scene/bounds.h"
#include "scene/intersection.h"
#include "scene/mapped_ray.h"
#include "scene/material.h"
#include "scene/ray.h"
#include "scene/source_origin.h"
#include "scene/transform.h"

class Scene;

class SceneElement {
public:
    SceneElement() = default;
    SceneElement(const SceneElement&) = delete;
    SceneElement& operator=(const SceneElement&) = delete;
    virtual ~SceneElement() = default;
};

class Geometry : public SceneElement {
public:
    /// The node that places the geometry; not owned.
    const Transform* transform = nullptr;

    /// World-space test: maps the ray into local space and runs intersectMapped, so that
    /// ray.at(t) is the world hit point. Final: a shape changes only localIntersect, which
    /// every query path runs, so that all of them test an object the same way.
    virtual bool intersect(const Ray& ray, Intersection& hitRecord) const final;
    /// The world-space test on a ray already mapped into this object's node
    /// (mapped.node == transform): runs the shape's localIntersect and maps the normal and
    /// parameter back with toWorld. The plain loop tests objects through it; the accelerated
    /// search runs localIntersect and toWorld itself, taking worldT first to drop hits it
    /// does not keep.
    bool intersectMapped(const MappedRay& mapped, Intersection& hitRecord) const;
    /// The shape's own test on a local ray with a unit direction.
    virtual bool localIntersect(const Ray& ray, Intersection& hitRecord) const;
    /// Whether the shape has a finite local box.
    virtual bool hasLocalBounds() const { return false; }
    /// Whether a ray can hit the object itself; false for a container whose parts are scene
    /// objects of their own, which queries then pass over.
    virtual bool canBeHit() const { return true; }
    /// The axis-aligned world box around the transformed local box, worked out anew at each
    /// call (a mesh's million faces keep no box each); needs the transform.
    Bounds worldBounds() const;
    virtual Bounds localBounds() const { return Bounds(); }
    /// Whether hits on the object's parts may carry materials blended from the object's own
    /// (a mesh whose faces blend its per-vertex materials); such materials are not listed as
    /// any object's getMaterial.
    virtual bool partsBlendMaterials() const { return false; }

    void setTransform(const Transform* node) { transform = node; }
    /// Where the object's directive is in the scene file; null when no directive made it.
    virtual const SourceOrigin* sourceOrigin() const { return nullptr; }
    /// For a part of a larger object (a mesh's face): its number within that object, from 0;
    /// -1 for an object that stands on its own.
    virtual long partNumber() const { return -1; }

    /// Turns a hit of localIntersect on the mapped ray into a world one, as intersectMapped
    /// does: the normal through the node, t by the ray's length. A search that needs only t
    /// to reject a hit takes worldT first and completes just the hits it keeps.
    void toWorld(const MappedRay& mapped, Intersection& hitRecord) const {
        hitRecord.N = transform->worldNormal(hitRecord.N);
        hitRecord.t = worldT(mapped, hitRecord.t);
    }
    static double worldT(const MappedRay& mapped, double localT) { return localT / mapped.length; }
};

class SceneObject : public Geometry {
public:
    virtual const Material& getMaterial() const = 0;
    virtual void setMaterial(std::unique_ptr<Material> m) = 0;
};

class MaterialSceneObject : public SceneObject {
public:
    /// The scene the object belongs to; not owned.
    Scene* scene;
    /// Owned exclusively: objects never share a material.
    std::unique_ptr<Material> material;
    /// Where the directive that made the object is; filled in by the reader.
    SourceOrigin origin;

    MaterialSceneObject(Scene* s, std::unique_ptr<Material> m) : scene(s), material(std::move(m)) {}

    const Material& getMaterial() const override { return *material; }
    void setMaterial(std::unique_ptr<Material> m) override { material = std::move(m); }
    const SourceOrigin* sourceOrigin() const override {
        return origin.keyword != nullptr ? &origin : nullptr;
    }
};
