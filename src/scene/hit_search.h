// The search that finds the nearest hit among a scene's bounded objects, as the scene sees it.
#pragma once

#include <memory>
#include <vector>

#include "scene/intersection.h"
#include "scene/mapped_ray.h"
#include "scene/ray.h"
#include "scene/ray_packet.h"

class Geometry;

/// Neighbouring rays a search answers together (at most MaxPacketRays), each with a record,
/// scratch and mappings of its own as nearestHit takes them; found receives whether each ray
/// has a hit.
struct HitPacket {
    int count;
    const Ray* rays;
    Intersection* hitRecords;
    Intersection* working;
    MappedRayCache* const* mapped;
    bool* found;
};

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
    /// Whether nearestHits walks the rays together; otherwise callers may as well ask ray by
    /// ray.
    virtual bool walksPackets() const { return false; }
    /// nearestHit for every ray of the packet, each exactly as a query of its own answers it
    /// (ties included). Layouts with a walk for several rays at once replace this loop.
    virtual void nearestHits(const HitPacket& packet, double tMax) const {
        for (int k = 0; k < packet.count; ++k) {
            packet.found[k] = nearestHit(packet.rays[k], packet.hitRecords[k], packet.working[k],
                                         *packet.mapped[k], tMax);
        }
    }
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
