// A compact bounding-volume hierarchy that finds the nearest hit among a list of objects.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/bounds.h"
#include "scene/intersection.h"
#include "scene/ray.h"

class Geometry;

/// Finds exactly the hit the plain loop over the list finds (the nearest t, the earliest
/// object in the list among equal t), testing only objects whose padded box the ray can reach
/// before the best hit so far. Objects whose box is not finite are always tested.
class ObjectBvh {
public:
    /// Builds the hierarchy over the list; list positions decide ties later.
    void build(const std::vector<const Geometry*>& objects);

    /// Nearest hit among the listed objects if it lies at or before tMax; hitRecord then holds it.
    bool intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                   Intersection& hitRecord, double tMax) const;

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
