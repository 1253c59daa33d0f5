// A world ray mapped into the coordinates of one transform node, and a cache of such mappings.
#pragma once

#include <new>

#include "scene/ray.h"
#include "scene/transform.h"

/// The local ray with a unit direction and the length that turns local parameters back into
/// world ones. Objects under the same node share it, so a query may map a ray once for all of
/// them; every query path maps through map(), so they all see bit-identical local rays.
struct MappedRay {
    Ray ray;
    double length = 1;
    const Transform* node = nullptr;

    /// The world-to-local mapping: both ends of the direction through the inverse, the
    /// difference normalised.
    static MappedRay map(const Transform& node, const Ray& ray);
    /// The mappings into two nodes at once, each the same to the bit as map()'s: the square
    /// roots and divisions of both share instructions.
    static void mapTwo(const Transform& a, const Transform& b, const Ray& ray, MappedRay& toA,
                       MappedRay& toB);
};

/// The mappings of one world ray for the two nodes used last. A walk that goes back and forth
/// between a mesh and a floor maps the ray once for each; slots are filled on first use only.
class MappedRayCache {
public:
    explicit MappedRayCache(const Ray& worldRay) : world(worldRay) {}
    MappedRayCache(const MappedRayCache&) = delete;
    MappedRayCache& operator=(const MappedRayCache&) = delete;

    const MappedRay& forNode(const Transform& node) {
        if (slotNode[0] == &node) {
            return slot[0].mapped;
        }
        if (slotNode[1] == &node) {
            return slot[1].mapped;
        }
        MappedRay* s = new (&slot[older].mapped) MappedRay(MappedRay::map(node, world));
        slotNode[older] = &node;
        older ^= 1;
        return *s;
    }

    /// Maps the ray into both nodes ahead of their first forNode, in one go when neither is
    /// held yet; the slots end up as forNode(a) then forNode(b) would leave them.
    void prepare(const Transform& a, const Transform& b) {
        if (&a == &b || slotNode[0] == &a || slotNode[1] == &a || slotNode[0] == &b ||
            slotNode[1] == &b) {
            forNode(a);
            forNode(b);
            return;
        }
        MappedRay* toA = new (&slot[older].mapped) MappedRay;
        MappedRay* toB = new (&slot[older ^ 1].mapped) MappedRay;
        MappedRay::mapTwo(a, b, world, *toA, *toB);
        slotNode[older] = &a;
        slotNode[older ^ 1] = &b;
    }

private:
    // Left unset until first used: most queries map the ray once or twice, and clearing both
    // slots up front would cost as much as a test.
    union Slot {
        Slot() {}
        MappedRay mapped;
    };
    const Ray& world;
    Slot slot[2];
    const Transform* slotNode[2] = {nullptr, nullptr};
    int older = 0;
};
