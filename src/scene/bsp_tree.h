// Midpoint-split BSP tree over the world boxes of the bounded scene objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/bounds.h"
#include "scene/hit_cache.h"
#include "scene/intersection.h"
#include "scene/object_bvh.h"
#include "scene/ray.h"

class Geometry;

struct BspNode {
    Bounds bounds;
    /// Objects whose world box overlaps the cell, in the parent's order; not owned.
    std::vector<const Geometry*> objects;
    std::unique_ptr<BspNode> left;   ///< lower half along axis
    std::unique_ptr<BspNode> right;  ///< upper half along axis
    uint16_t axis = 0;
    /// Per listed object of a leaf: whether it is listed in other leaves too, so that a query
    /// remembers its result instead of testing it again further along the ray.
    std::vector<uint8_t> shared;
    /// Positions of a leaf's objects in the list the tree was built from; only during a build.
    std::vector<uint32_t> buildPositions;

    /// Splits the node recursively at the midpoint of its axis.
    void build(uint16_t depth, uint16_t maxDepth, uint32_t leafSize);
    /// Nearest hit within the subtree over the ray's stretch [tMin, tMax].
    bool intersect(const Ray& ray, Intersection& hitRecord, double tMin, double tMax) const;
    /// The same, reusing the results of shared objects that cache holds.
    bool intersect(const Ray& ray, Intersection& hitRecord, double tMin, double tMax,
                   HitCache& cache) const;
};

class BspTree {
public:
    Bounds bounds;
    /// The box grown by SurfaceEpsilon on every side, the slack the cells' overlap test allows:
    /// hits count only within the ray's stretch inside it.
    Bounds clipBounds;
    const std::vector<const Geometry*>* sourceObjects = nullptr;
    uint16_t maxDepth = 13;
    uint32_t leafSize = 5;
    std::unique_ptr<BspNode> root;
    /// The objects of the root cell in source order, and a hierarchy over them that finds
    /// exactly the hit a walk through the cells finds (the nearest, the earliest listed
    /// among equal ones) with far fewer tests.
    std::vector<const Geometry*> searchObjects;
    ObjectBvh search;

    /// Builds the tree over the objects inside the given box, releasing any earlier tree.
    void build(const std::vector<const Geometry*>& objects, uint16_t maxDepth, uint32_t leafSize,
               const Bounds& bounds);
    /// Nearest hit of the tree's objects over the ray's stretch [tMin, tMax], as the walk
    /// through the cells from root finds it.
    bool intersect(const Ray& ray, Intersection& hitRecord, double tMin, double tMax) const;
};
