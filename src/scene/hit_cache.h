// Remembers, for one nearest-hit query, the results of objects listed in several BSP leaves.
#pragma once

#include "scene/intersection.h"
#include "scene/scene_element.h"

/// A ray walks through many cells, and an object that spans several of them (a floor, a wall)
/// would be tested again in each. Its result for the same ray is always the same, so the
/// query keeps the last few such results and reuses them.
class HitCache {
public:
    /// The object's world-space test, or its remembered result. local caches the mapped ray of
    /// the object's transform node; working receives the record on a hit.
    bool test(const Geometry* g, bool shared, const Ray& ray, LocalRay& local,
              Intersection& working) {
        if (shared) {
            for (int e = 0; e < Size; ++e) {
                if (object[e] == g) {
                    if (hit[e]) {
                        working = record[e];
                    }
                    return hit[e];
                }
            }
        }
        if (local.node != g->transform) {
            local = LocalRay::map(*g->transform, ray);
        }
        working.material.reset();
        const bool result = g->intersectLocal(local, working);
        if (shared) {
            object[next] = g;
            hit[next] = result;
            if (result) {
                record[next] = working;
            }
            next = (next + 1) % Size;
        }
        return result;
    }

private:
    static constexpr int Size = 4;
    const Geometry* object[Size] = {nullptr, nullptr, nullptr, nullptr};
    bool hit[Size] = {false, false, false, false};
    Intersection record[Size];
    int next = 0;
};
