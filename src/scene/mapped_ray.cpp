// The world-to-local mapping of rays.
#include "scene/mapped_ray.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef __SSE2__

namespace {

// The two ends of the ray's direction, coordinate by coordinate: the origin in the low lane,
// origin plus direction in the high one.
struct Ends {
    __m128d x, y, z;
    explicit Ends(const Ray& ray) {
        const Vec3 tip = ray.origin + ray.direction;
        x = _mm_set_pd(tip.x, ray.origin.x);
        y = _mm_set_pd(tip.y, ray.origin.y);
        z = _mm_set_pd(tip.z, ray.origin.z);
    }
};

// The rows of one node's inverse applied to both ends, as map() works them out.
inline void mapEnds(const Transform& node, const Ends& ends, __m128d row[3]) {
    const __m128d x = ends.x, y = ends.y, z = ends.z;
    const __m128d one = _mm_set1_pd(1.0);
    for (int r = 0; r < 3; ++r) {
        const Vec4& m = node.inverse.row[r];
        __m128d sum = _mm_mul_pd(_mm_set1_pd(m.x), x);
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(m.y), y));
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(m.z), z));
        row[r] = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(m.w), one));
    }
}

}  // namespace

// Both ends at once, one in each lane, with the plain version's operations in its order per
// row, so the local ray is the same to the bit.
MappedRay MappedRay::map(const Transform& node, const Ray& ray) {
    __m128d row[3];
    mapEnds(node, Ends(ray), row);
    // Origins of x and y in one register, ends in another; z in the low lanes.
    const __m128d originXY = _mm_unpacklo_pd(row[0], row[1]);
    const __m128d dXY = _mm_sub_pd(_mm_unpackhi_pd(row[0], row[1]), originXY);
    const __m128d dZ = _mm_sub_sd(_mm_unpackhi_pd(row[2], row[2]), row[2]);
    const __m128d squares = _mm_mul_pd(dXY, dXY);
    const __m128d sumXY = _mm_add_sd(squares, _mm_unpackhi_pd(squares, squares));
    const __m128d len = _mm_sqrt_sd(sumXY, _mm_add_sd(sumXY, _mm_mul_sd(dZ, dZ)));
    const __m128d lenBoth = _mm_unpacklo_pd(len, len);
    alignas(16) double o[2], d[2];
    _mm_store_pd(o, originXY);
    _mm_store_pd(d, _mm_div_pd(dXY, lenBoth));
    const double length = _mm_cvtsd_f64(len);
    return MappedRay{Ray(Vec3(o[0], o[1], _mm_cvtsd_f64(row[2])),
                         Vec3(d[0], d[1], _mm_cvtsd_f64(_mm_div_sd(dZ, len)))),
                     length, &node};
}

// Both nodes' ends as map() works them out, then the differences, squares, roots and
// divisions with node a in the low lanes and node b in the high ones.
void MappedRay::mapTwo(const Transform& a, const Transform& b, const Ray& ray, MappedRay& toA,
                       MappedRay& toB) {
    const Ends ends(ray);
    __m128d rowA[3], rowB[3];
    mapEnds(a, ends, rowA);
    mapEnds(b, ends, rowB);
    __m128d origin[3], d[3];
    for (int r = 0; r < 3; ++r) {
        origin[r] = _mm_unpacklo_pd(rowA[r], rowB[r]);
        d[r] = _mm_sub_pd(_mm_unpackhi_pd(rowA[r], rowB[r]), origin[r]);
    }
    const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(d[0], d[0]), _mm_mul_pd(d[1], d[1])),
                                   _mm_mul_pd(d[2], d[2]));
    const __m128d len = _mm_sqrt_pd(sum);
    alignas(16) double o[3][2], u[3][2], l[2];
    for (int r = 0; r < 3; ++r) {
        _mm_store_pd(o[r], origin[r]);
        _mm_store_pd(u[r], _mm_div_pd(d[r], len));
    }
    _mm_store_pd(l, len);
    toA =
        MappedRay{Ray(Vec3(o[0][0], o[1][0], o[2][0]), Vec3(u[0][0], u[1][0], u[2][0])), l[0], &a};
    toB =
        MappedRay{Ray(Vec3(o[0][1], o[1][1], o[2][1]), Vec3(u[0][1], u[1][1], u[2][1])), l[1], &b};
}

#else

MappedRay MappedRay::map(const Transform& node, const Ray& ray) {
    const Vec3 o = transformPoint(node.inverse, ray.origin);
    const Vec3 e = transformPoint(node.inverse, ray.origin + ray.direction);
    Vec3 d = e - o;
    const double len = ::length(d);
    d /= len;
    return MappedRay{Ray(o, d), len, &node};
}

void MappedRay::mapTwo(const Transform& a, const Transform& b, const Ray& ray, MappedRay& toA,
                       MappedRay& toB) {
    toA = map(a, ray);
    toB = map(b, ray);
}

#endif
