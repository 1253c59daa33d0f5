// What the ray test of one triangle needs, laid out flat, and that test.
#pragma once

#include <cfloat>
#include <cmath>

#include "math/vec.h"
#include "scene/ray.h"
#include "scene/transform.h"

/// A triangle as its test reads it: the first vertex, the two edges from it, the unit normal
/// of their cross product, the projection axis and the cross product's component along it,
/// and the node that places it. Worked out once from the three vertex positions.
struct alignas(64) TriangleRecord {
    /// axis of a triangle whose cross product is exactly zero: never hit.
    static constexpr int Degenerate = 3;
    /// axis of an entry that holds no triangle.
    static constexpr int NotATriangle = 4;

    // What decides whether and where the ray meets the plane comes first, in the first cache
    // line of a record; the edges, read only for rays that do, in the second.
    Vec3 unitNormal;
    Vec3 a;
    const Transform* node = nullptr;
    int axis = NotATriangle;
    Vec3 e1, e2;
    double crossOnAxis = 0;

    /// The record of the triangle A, B, C (node left unset).
    static TriangleRecord of(const Vec3& A, const Vec3& B, const Vec3& C) {
        TriangleRecord r;
        r.a = A;
        r.e1 = B - A;
        r.e2 = C - A;
        const Vec3 m = cross(r.e1, r.e2);
        if (m.x == 0 && m.y == 0 && m.z == 0) {
            r.axis = Degenerate;
            return r;
        }
        r.unitNormal = normalize(m);
        // Projection axis: the largest component of n, compared in single precision.
        float largest = FLT_MIN;
        r.axis = 0;
        for (int i = 0; i < 3; ++i) {
            const float comp = std::fabs(static_cast<float>(r.unitNormal[i]));
            if (comp > largest) {
                largest = comp;
                r.axis = i;
            }
        }
        r.crossOnAxis = m[r.axis];
        return r;
    }
};

/// A hit of a triangle: t rounded to single precision as the record keeps it, and the
/// barycentric weights of the three vertices (worked out with the unrounded t).
struct TriangleHit {
    double t;
    double alpha, beta, gamma;
};

/// One-sided test of the local ray (unit direction) against the triangle: hit only by rays
/// arriving against the normal, at least SurfaceEpsilon along the ray, edges and vertices
/// included. Every triangle test goes through here, so all query paths agree bit for bit.
inline bool intersectTriangle(const TriangleRecord& r, const Ray& ray, TriangleHit& hit) {
    if (r.axis >= TriangleRecord::Degenerate) {
        return false;
    }
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    const Vec3& n = r.unitNormal;
    const double dn = dot(n, d);
    // One-sided: only rays arriving against n. Written so that a normal that is not a
    // number (a cross product too small to normalise) rejects the ray too.
    if (!(dn <= -SurfaceEpsilon)) {
        return false;
    }
    const Vec3 PA = P - r.a;
    const double t = -dot(n, PA) / dn;
    if (!(t >= SurfaceEpsilon)) {
        return false;
    }
    const Vec3 q = PA + t * d;
    const int k = r.axis;
    const double beta = cross(q, r.e2)[k] / r.crossOnAxis;
    const double gamma = cross(r.e1, q)[k] / r.crossOnAxis;
    const double alpha = 1 - beta - gamma;
    // Edges and vertices belong to the triangle.
    if (alpha < 0 || beta < 0 || beta > 1 || gamma < 0 || gamma > 1) {
        return false;
    }
    hit.t = static_cast<double>(static_cast<float>(t));
    hit.alpha = alpha;
    hit.beta = beta;
    hit.gamma = gamma;
    return true;
}
