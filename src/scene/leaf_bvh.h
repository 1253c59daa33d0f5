// A compact bounding-volume hierarchy over the objects of one crowded BSP leaf.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/bounds.h"
#include "scene/hit_cache.h"
#include "scene/intersection.h"
#include "scene/ray.h"

class Geometry;

/// Finds exactly the hit the plain loop over a leaf's list finds (the nearest t, the earliest
/// object in the list among equal t), testing only objects whose padded box the ray can reach
/// before the best hit so far. Objects whose box is not finite are always tested.
class LeafBvh {
public:
    /// Builds the hierarchy over the leaf's list; list positions decide ties later.
    void build(const std::vector<const Geometry*>& objects);

    /// Nearest hit among the listed objects if it lies at or before tMax; hitRecord then holds it.
    /// shared marks the objects whose results the query's cache keeps.
    bool intersect(const std::vector<const Geometry*>& objects, const std::vector<uint8_t>& shared,
                   const Ray& ray, Intersection& hitRecord, double tMax, HitCache& cache) const;

private:
    struct Node {
        double lo[3];
        double hi[3];
        uint32_t first;  ///< leaf: first entry in order; inner: index of the second child
        uint32_t count;  ///< leaf: number of entries; inner: 0
    };

    std::vector<Node> nodes;
    /// List positions of the objects, grouped by leaf node, and their padded boxes.
    std::vector<uint32_t> order;
    std::vector<Bounds> orderBoxes;
    /// List positions of objects without a finite box, tested for every ray.
    std::vector<uint32_t> alwaysTested;
};
