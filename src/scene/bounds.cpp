// The slab test of axis-aligned boxes.
#include "scene/bounds.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef __SSE2__

// The divisions of the three axes at once, two to a register; the stretch is then narrowed
// axis by axis in the same order and with the same comparisons as the plain version below, so
// the results are the same to the bit (the sign of a zero included). An axis the direction
// runs along gives the starting values, which change nothing, as skipping it does.
bool Bounds::intersect(const Ray& ray, double& tMin, double& tMax) const {
    const __m128d zero = _mm_setzero_pd();
    const __m128d oXY = _mm_set_pd(ray.origin.y, ray.origin.x);
    const __m128d dXY = _mm_set_pd(ray.direction.y, ray.direction.x);
    const __m128d oZ = _mm_set1_pd(ray.origin.z);
    const __m128d dZ = _mm_set1_pd(ray.direction.z);
    // Lanes x and y of the lower and upper planes, and z of both.
    const __m128d t1 = _mm_div_pd(_mm_sub_pd(_mm_set_pd(min.y, min.x), oXY), dXY);
    const __m128d t2 = _mm_div_pd(_mm_sub_pd(_mm_set_pd(max.y, max.x), oXY), dXY);
    const __m128d tZ = _mm_div_pd(_mm_sub_pd(_mm_set_pd(max.z, min.z), oZ), dZ);
    // The nearer and farther plane of each axis: t2 < t1 swaps them, as t1 > t2 does.
    const __m128d nearXY = _mm_min_pd(t2, t1);
    const __m128d farXY = _mm_max_pd(t1, t2);
    const __m128d tZSwapped = _mm_shuffle_pd(tZ, tZ, 1);
    const __m128d nearZ = _mm_min_pd(tZSwapped, tZ);
    const __m128d farZ = _mm_max_pd(tZ, tZSwapped);
    // An axis the direction runs along imposes nothing: its lanes take the starting values.
    const __m128d skipXY = _mm_cmpeq_pd(dXY, zero);
    const __m128d skipZ = _mm_cmpeq_pd(dZ, zero);
    const __m128d low = _mm_set1_pd(-1e308);
    const __m128d high = _mm_set1_pd(1e308);
    auto pick = [](__m128d skip, __m128d whenSkipped, __m128d value) {
        return _mm_or_pd(_mm_and_pd(skip, whenSkipped), _mm_andnot_pd(skip, value));
    };
    alignas(16) double n[4], f[4];
    _mm_store_pd(n, pick(skipXY, low, nearXY));
    _mm_store_pd(n + 2, pick(skipZ, low, nearZ));
    _mm_store_pd(f, pick(skipXY, high, farXY));
    _mm_store_pd(f + 2, pick(skipZ, high, farZ));
    tMin = -1e308;
    tMax = 1e308;
    for (int a = 0; a < 3; ++a) {
        if (n[a] > tMin) {
            tMin = n[a];
        }
        if (f[a] < tMax) {
            tMax = f[a];
        }
        if (tMin > tMax) {
            return false;
        }
        if (tMax < 0) {
            return false;
        }
    }
    return true;
}

#else

bool Bounds::intersect(const Ray& ray, double& tMin, double& tMax) const {
    return slabStretch(min, max, ray, false, 0, tMin, tMax);
}

#endif
