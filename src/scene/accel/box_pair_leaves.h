// The leaves of the hierarchy with box-pair leaves as its walks hand them over: the one-ray
// walk and the walk of several rays at once test each ray's leaves with the same code.
#pragma once

#include "scene/accel/box_pair_hierarchy.h"

namespace accel {

/// The leaves as the node walk hands them over.
template <class Nodes>
struct BoxPairHierarchy::Leaves {
    const BoxPairHierarchy& h;
    const RaySlab& r;
    NearestHit<true>& nearest;

    void metChildren(const WideNode&, int) {}

    /// Tests the leaf's boxes two at a time, each against the best hit so far, and the objects
    /// of those the ray meets before it.
    __attribute__((always_inline)) void testLeaf(uint32_t first, uint32_t count) {
        // The objects of a large scene are rarely in the cache: ask for all of the leaf's at
        // once, so that their loads overlap while the boxes are tested.
        for (uint32_t k = first; k < first + count; ++k) {
            const char* object = reinterpret_cast<const char*>(h.leafObjects[k]);
            __builtin_prefetch(object);
            __builtin_prefetch(object + 64);
        }
        for (uint32_t k = first; k < first + count; k += 2) {
            const BoxPair& pair = h.leafBoxes[k / 2];
            double tNear[2];
            int mask = slabPair(r, pair.lo, pair.hi, tNear);
            mask &= static_cast<int>(tNear[0] <= nearest.cut()) |
                    static_cast<int>(tNear[1] <= nearest.cut()) << 1;
            if (k + 1 >= first + count) {
                mask &= 1;
            }
            if (mask & 1) {
                nearest.testObject(*h.leafObjects[k], h.order[k]);
            }
            // The first test may have moved the cut.
            if ((mask & 2) && tNear[1] <= nearest.cut()) {
                nearest.testObject(*h.leafObjects[k + 1], h.order[k + 1]);
            }
        }
    }
};

}  // namespace accel
