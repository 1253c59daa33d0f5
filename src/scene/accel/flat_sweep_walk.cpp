// The flat sweep's walk: every box at once, then the objects in the order the ray meets them.
#include "scene/accel/flat_sweep.h"
#include "scene/accel/walk_paths.h"

namespace accel {

bool FlatSweep::nearestHit(const Ray& ray, Intersection& hitRecord, Intersection& working,
                           MappedRayCache& mapped, double tMax) const {
    return walkOnNodeTestPath(*this, WalkQuery{ray, hitRecord, working, mapped, tMax});
}

template <bool WithNodeCut>
__attribute__((always_inline)) inline void FlatSweep::testEntry(
    uint32_t k, NearestHit<WithNodeCut>& nearest) const {
    if (records.empty() || records[k].axis == TriangleRecord::NotATriangle) {
        nearest.testObject(entries[k]);
        return;
    }
    const TriangleRecord& record = records[k];
    nearest.testFace(record, static_cast<const TrimeshFace&>(*entries[k].object),
                     entries[k].position, nearest.mapped.forNode(*record.node));
}

template <class Nodes>
__attribute__((always_inline)) inline bool FlatSweep::walk(const WalkQuery& query) const {
    NearestHit<false> nearest(query.hitRecord, query.working, query.mapped, query.tMax);
    for (const ListedObject& listed : unboxed) {
        nearest.testObject(listed);
    }
    if (entries.empty()) {
        return nearest.found();
    }
    RaySlab r;
    Nodes::reciprocals(query.ray, r);
    alignas(64) double tNear[MaxEntries];
    uint32_t met =
        Nodes::sweep(r, boxes.data(), static_cast<uint32_t>(boxes.size()), nearest.cut(), tNear) &
        mask;
    // The boxes met, in the order the ray enters them.
    uint32_t candidate[MaxEntries];
    double candidateNear[MaxEntries];
    int n = 0;
    while (met != 0) {
        const uint32_t j = static_cast<uint32_t>(__builtin_ctz(met));
        met &= met - 1;
        int at = n++;
        while (at > 0 && candidateNear[at - 1] > tNear[j]) {
            candidate[at] = candidate[at - 1];
            candidateNear[at] = candidateNear[at - 1];
            --at;
        }
        candidate[at] = j;
        candidateNear[at] = tNear[j];
    }
    for (int i = 0; i < n && candidateNear[i] <= nearest.cut(); ++i) {
        testEntry(candidate[i], nearest);
    }
    return nearest.found();
}

}  // namespace accel
