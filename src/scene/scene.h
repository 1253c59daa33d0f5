// The scene: transform tree, objects, lights, camera, and the nearest-hit query.
#pragma once

#include <memory>
#include <vector>

#include "scene/bounds.h"
#include "scene/bsp_tree.h"
#include "scene/camera.h"
#include "scene/intersection.h"
#include "scene/light.h"
#include "scene/ray.h"
#include "scene/scene_element.h"
#include "scene/transform.h"

class Scene {
public:
    Transform rootTransform;
    /// Every object in the order added: primitives, mesh faces and the meshes themselves.
    std::vector<std::unique_ptr<Geometry>> objects;
    std::vector<const Geometry*> unboundedObjects;
    std::vector<const Geometry*> boundedObjects;
    /// The unbounded objects a ray can hit, the ones the queries test.
    std::vector<const Geometry*> testedUnboundedObjects;
    std::vector<std::unique_ptr<Light>> lights;
    Camera camera;
    Bounds sceneBounds;
    std::unique_ptr<BspTree> bspTree;

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    virtual ~Scene();

    /// Takes ownership; the object's transform and world box are already set.
    void addObject(std::unique_ptr<Geometry> object) { objects.push_back(std::move(object)); }
    void addLight(std::unique_ptr<Light> light) { lights.push_back(std::move(light)); }
    Camera& getCamera() { return camera; }
    const Camera& getCamera() const { return camera; }
    Transform* getTransformRoot() { return &rootTransform; }

    /// Sorts objects into bounded and unbounded ones, computes the scene box and builds the
    /// tree. Called once, after the last object was added.
    void prepareScene();

    /// Nearest hit of the ray; on false hitRecord is left unchanged. Equal t: the object
    /// tested first wins, unbounded objects before bounded ones.
    bool intersect(const Ray& ray, Intersection& hitRecord) const;

    /// The same query forced onto one path, whatever the settings say.
    bool intersectWithTree(const Ray& ray, Intersection& hitRecord) const;
    bool intersectWithLoop(const Ray& ray, Intersection& hitRecord) const;

private:
    bool intersectUnbounded(const Ray& ray, Intersection& hitRecord, Intersection& cur) const;
};
