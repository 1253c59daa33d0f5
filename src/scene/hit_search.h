// The search that finds the nearest hit among a scene's bounded objects, as the scene sees it.
#pragma once

#include <memory>
#include <vector>

#include "scene/intersection.h"
#include "scene/mapped_ray.h"
#include "scene/ray.h"

class Geometry;

/// Finds exactly the hit the plain loop over the list it was built from finds: the nearest t,
/// and of equal t the object earliest in the list. The layouts behind it live in scene/accel;
/// the scene holds one, made once by prepareScene through a HitSearchBuilder.
class HitSearch {
public:
    HitSearch() = default;
    HitSearch(const HitSearch&) = delete;
    HitSearch& operator=(const HitSearch&) = delete;
    virtual ~HitSearch() = default;

    /// Nearest hit if it lies at or before tMax; hitRecord then holds it, and is left unchanged
    /// otherwise. working is scratch for the object tests and mapped the ray's mappings, shared
    /// with the caller's own tests.
    virtual bool nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                            MappedRayCache& mapped, double tMax) const = 0;
    /// The same with scratch of its own.
    bool nearestHit(const Ray& ray, Intersection& hitRecord, double tMax) const {
        Intersection working;
        MappedRayCache mapped(ray);
        return nearestHit(ray, hitRecord, working, mapped, tMax);
    }
};

/// Makes the search over a list of objects (each with a world box); the objects outlive it.
using HitSearchBuilder =
    std::unique_ptr<HitSearch> (*)(const std::vector<const Geometry*>& objects);
