// The scene: transform tree, objects, lights, camera, and the nearest-hit query.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scene/bounds.h"
#include "scene/camera.h"
#include "scene/camera_parameters.h"
#include "scene/hit_search.h"
#include "scene/intersection.h"
#include "scene/light.h"
#include "scene/object_arena.h"
#include "scene/ray.h"
#include "scene/scene_element.h"
#include "scene/transform.h"
#include "settings/render_settings.h"

class Scene {
public:
    Transform rootTransform;
    /// Where small objects made in bulk (mesh faces) live; declared before objects, so that it
    /// goes after them.
    ObjectArena objectArena;
    /// Every object in the order added: primitives, mesh faces and the meshes themselves.
    std::vector<std::unique_ptr<Geometry>> objects;
    std::vector<const Geometry*> unboundedObjects;
    std::vector<const Geometry*> boundedObjects;
    /// The unbounded objects a ray can hit, the ones the queries test.
    std::vector<const Geometry*> testedUnboundedObjects;
    std::vector<std::unique_ptr<Light>> lights;
    Camera camera;
    /// The fields the file's camera directives gave, merged in file order.
    CameraFields cameraFields;
    /// The names of the materials objects named, which their origins point to.
    std::set<std::string> materialNames;
    Bounds sceneBounds;
    /// The search over boundedObjects that answers the accelerated query; null until
    /// prepareScene.
    std::unique_ptr<HitSearch> hitSearch;
    /// sceneBounds grown by SurfaceEpsilon on every side: the accelerated query counts hits
    /// only within the ray's stretch inside it.
    Bounds clipBounds;

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    /// Virtual so that a scene may be released through a pointer to a kind of scene; the
    /// program makes only plain scenes.
    virtual ~Scene();

    /// Takes ownership; the object's transform is already set.
    void addObject(std::unique_ptr<Geometry> object) { objects.push_back(std::move(object)); }
    void addLight(std::unique_ptr<Light> light) { lights.push_back(std::move(light)); }
    Camera& getCamera() { return camera; }
    const Camera& getCamera() const { return camera; }
    Transform* getTransformRoot() { return &rootTransform; }

    /// Sorts objects into bounded and unbounded ones, computes the scene box and makes the
    /// search over the bounded ones with build (accel::buildHitSearch in the program). Called
    /// once, after the last object was added.
    void prepareScene(HitSearchBuilder build);

    /// Nearest hit of the ray; on false hitRecord is left unchanged. Equal t: the object
    /// tested first wins, unbounded objects before bounded ones. The settings choose the path:
    /// the hierarchy when accelerated, the plain loop otherwise. startsOn, when given, is the
    /// object whose surface the ray leaves (a secondary or shadow ray): the search is likely
    /// to test it, and maps the ray into its node at once, so that the mapping overlaps the
    /// box tests. It is only a hint and never changes the result.
    bool intersect(const Ray& ray, Intersection& hitRecord, const RenderSettings& settings,
                   const Geometry* startsOn = nullptr) const;

    /// intersect for n neighbouring rays (any number; up to MaxPacketRays at a time go through
    /// the accelerated search together), each ray with exactly the result its own query
    /// gives: found[k] tells whether ray k hits anything, hitRecords[k] then holds its nearest
    /// hit. startsOn, when given, holds each ray's hint as intersect takes it (null entries
    /// for none). The plain loop and layouts without a walk of several rays answer ray by ray.
    void intersectPacket(const Ray* rays, int n, Intersection* hitRecords, bool* found,
                         const RenderSettings& settings,
                         const Geometry* const* startsOn = nullptr) const;

    /// The same query forced onto one path, whatever the settings say: the accelerated search
    /// (hitSearch), or the plain loop over every object, the reference it is tested
    /// against.
    bool intersectWithHierarchy(const Ray& ray, Intersection& hitRecord,
                                const Geometry* startsOn) const;
    bool intersectWithHierarchy(const Ray& ray, Intersection& hitRecord) const {
        return intersectWithHierarchy(ray, hitRecord, nullptr);
    }
    bool intersectWithLoop(const Ray& ray, Intersection& hitRecord) const;

private:
    /// intersectPacket's accelerated path for at most MaxPacketRays rays.
    void intersectPacketWithHierarchy(const Ray* rays, int n, Intersection* hitRecords, bool* found,
                                      const Geometry* const* startsOn) const;
    bool intersectUnbounded(Intersection& hitRecord, Intersection& cur,
                            MappedRayCache& mapped) const;
};
