// The best hit so far of one walk, and the tests of objects and face records against it that
// every layout's walk shares.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/accel/box_tests.h"
#include "scene/accel/mesh_faces.h"
#include "scene/accel/wide_node.h"
#include "scene/intersection.h"
#include "scene/mapped_ray.h"
#include "scene/scene_element.h"
#include "scene/triangle_record.h"

namespace accel {

/// An object of the list a search was built from, with its list position, which decides ties.
struct ListedObject {
    const Geometry* object;
    uint32_t position;
};

/// The nearest hit found so far no later than tMax, in the caller's record, and how far along
/// the ray a box may start and still hold a nearer one: cut, and for walks over wide nodes
/// (WithNodeCut) the same in single precision, rounded up so that no box the exact cut admits
/// is dropped. Both follow every better hit. Of equal t the lower list position wins, as in
/// the plain loop.
template <bool WithNodeCut>
class NearestHit {
public:
    NearestHit(Intersection& hitRecord_, Intersection& working_, MappedRayCache& mapped_,
               double tMax_)
        : mapped(mapped_),
          hitRecord(hitRecord_),
          working(working_),
          tMax(tMax_),
          exactCut(searchLimit(tMax_)),
          singleCut(WithNodeCut ? floatAbove(exactCut) : 0.0f) {}

    bool found() const { return any; }
    double cut() const { return exactCut; }
    float nodeCut() const { return singleCut; }

    /// The object's own test; the normal is mapped to the world only for a hit that is kept.
    void testObject(const Geometry& g, uint32_t position);
    void testObject(const ListedObject& listed) { testObject(*listed.object, listed.position); }
    /// The face's test from its record, on the ray mapped into the record's node; the face
    /// itself is reached only to complete a hit that beats the best so far.
    void testFace(const TriangleRecord& record, const TrimeshFace& face, uint32_t position,
                  const MappedRay& local);

    /// The ray's mappings, shared with the caller's own tests.
    MappedRayCache& mapped;

private:
    __attribute__((always_inline)) bool beats(double t, uint32_t position) const {
        return t <= tMax &&
               (!any || t < hitRecord.t || (t == hitRecord.t && position < bestPosition));
    }
    __attribute__((always_inline)) void keep(uint32_t position) {
        bestPosition = position;
        any = true;
        exactCut = searchLimit(hitRecord.t < tMax ? hitRecord.t : tMax);
        if (WithNodeCut) {
            singleCut = floatAbove(exactCut);
        }
    }

    Intersection& hitRecord;
    Intersection& working;
    const double tMax;
    bool any = false;
    uint32_t bestPosition = 0;
    double exactCut;
    float singleCut;
};

template <bool WithNodeCut>
inline void NearestHit<WithNodeCut>::testObject(const Geometry& g, uint32_t position) {
    const MappedRay& local = mapped.forNode(*g.transform);
    working.material.reset();
    if (!g.localIntersect(local.ray, working)) {
        return;
    }
    // A hit beyond tMax is never recorded: if the nearest hit lies there, none is reported.
    const double t = Geometry::worldT(local, working.t);
    if (beats(t, position)) {
        g.toWorld(local, working);
        hitRecord = working;
        keep(position);
    }
}

template <bool WithNodeCut>
inline void NearestHit<WithNodeCut>::testFace(const TriangleRecord& record, const TrimeshFace& face,
                                              uint32_t position, const MappedRay& local) {
    TriangleHit hit;
    if (!intersectTriangle(record, local.ray, hit)) {
        return;
    }
    // The t the face records (its rounded local t over the ray's length), compared as
    // testObject compares it.
    if (beats(hit.t / local.length, position)) {
        // Completed in place: the record is written whole, as a copy of it would be.
        hitRecord.material.reset();
        finishFaceHit(face, record, hit, local, hitRecord);
        keep(position);
    }
}

}  // namespace accel
