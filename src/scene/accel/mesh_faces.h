// How the accelerator recognises mesh faces among a list's objects and reads their triangles,
// so that it can test a face from a record of its own instead of through the face.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "scene/scene_element.h"
#include "scene/shapes/trimesh.h"
#include "scene/triangle_record.h"

namespace accel {

/// The object as a mesh face, or null. TrimeshFace is final, so comparing the types is exact
/// (and cheaper than a dynamic_cast on a million faces).
inline const TrimeshFace* meshFace(const Geometry& g) {
    return typeid(g) == typeid(TrimeshFace) ? static_cast<const TrimeshFace*>(&g) : nullptr;
}

/// The face's triangle with its node: the record the face's own test works out at each call.
inline TriangleRecord faceRecord(const TrimeshFace& face) {
    TriangleRecord r = face.record();
    r.node = face.transform;
    return r;
}

/// The array of vertex positions the face's corners come from (it lives as long as the
/// face), with the corners' indices in index.
inline const Vec3* faceCorners(const TrimeshFace& face, uint32_t* index) {
    for (int i = 0; i < 3; ++i) {
        index[i] = static_cast<uint32_t>(face.vertexIndex[i]);
    }
    return face.mesh->vertices.data();
}

/// Completes a hit intersectTriangle found on the face's record, on the ray mapped into its
/// node: exactly the record Geometry::intersectMapped would give.
inline void finishFaceHit(const TrimeshFace& face, const TriangleRecord& record,
                          const TriangleHit& hit, const MappedRay& mapped,
                          Intersection& hitRecord) {
    face.finishLocal(record, hit, hitRecord);
    face.toWorld(mapped, hitRecord);
}

}  // namespace accel
