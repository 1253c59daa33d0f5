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
#include "scene/triangle_record.h"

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
    /// ray.at(t) is the world hit point. Final, so that every query path tests an object the
    /// same way.
    virtual bool intersect(const Ray& ray, Intersection& hitRecord) const final;
    /// The world-space test on a ray already mapped into this object's node
    /// (mapped.node == transform): runs the shape's localIntersect and maps the normal and
    /// parameter back. The plain loop and the hierarchy both test objects through it.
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
    /// For the hierarchy's leaves: true if the object's test is intersectTriangle on a record,
    /// which it then fills in (its node included); called once, when the hierarchy is built.
    virtual bool triangleRecord(TriangleRecord&) const { return false; }
    /// For an object whose triangleRecord is TriangleRecord::of the three positions
    /// vertices[index[0..2]] of an array that lives as long as the object: that array, with
    /// index filled in; null otherwise.
    virtual const Vec3* triangleCorners(uint32_t* /*index*/) const { return nullptr; }
    /// Completes a hit that intersectTriangle found on the object's record, on the ray mapped
    /// into its node: the world normal, t, object and material, exactly as intersectMapped
    /// records them.
    virtual void finishTriangleHit(const TriangleRecord&, const TriangleHit&, const MappedRay&,
                                   Intersection&) const {}

    void setTransform(const Transform* node) { transform = node; }
    /// Where the object's directive is in the scene file; null when no directive made it.
    virtual const SourceOrigin* sourceOrigin() const { return nullptr; }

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
