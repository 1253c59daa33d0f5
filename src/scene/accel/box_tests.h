// Double-precision ray-box slab tests of the hierarchy: the root box and two leaf boxes at once.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "scene/bounds.h"
#include "scene/ray.h"

namespace accel {

inline bool finiteBox(const Bounds& b) {
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(b.min[a]) || !std::isfinite(b.max[a])) {
            return false;
        }
    }
    return true;
}

// Pads a box well beyond rounding, so that no hit the object's own test reports can lie
// outside it.
inline Bounds padded(const Bounds& b) {
    Bounds p = b;
    for (int a = 0; a < 3; ++a) {
        const double scale = std::max(std::fabs(b.min[a]), std::fabs(b.max[a]));
        const double pad = SurfaceEpsilon + scale * 1e-9;
        p.min[a] -= pad;
        p.max[a] += pad;
    }
    return p;
}

/// The padded boxes of two neighbouring leaf entries, laid out like a node's.
struct BoxPair {
    double lo[3][2];
    double hi[3][2];
};

/// The padded boxes of eight neighbouring entries of a flat list, laid out lane by lane.
struct alignas(64) BoxOct {
    double lo[3][8];
    double hi[3][8];
};

// Precomputed reciprocal direction of a ray for the box tests. A zero component gives an
// infinite reciprocal; the test below then treats that axis through the slab bounds alone.
struct RaySlab {
    double origin[3];
    double inverse[3];
};

inline double minNumber(double a, double b) { return b < a ? b : a; }
inline double maxNumber(double a, double b) { return b > a ? b : a; }

// Parameter stretch of the ray inside a node's box; false when the ray misses it. Written
// without branches per axis: a not-a-number product (an origin exactly on a slab plane of an
// axis the ray runs along) is ignored by the min/max order, which only widens the stretch.
inline bool slab(const RaySlab& r, const double* lo, const double* hi, double& tNear,
                 double& tFar) {
    double nearT = 0;
    double farT = 1e308;
    for (int a = 0; a < 3; ++a) {
        const double t1 = (lo[a] - r.origin[a]) * r.inverse[a];
        const double t2 = (hi[a] - r.origin[a]) * r.inverse[a];
        nearT = maxNumber(nearT, minNumber(t1, t2));
        farT = minNumber(farT, maxNumber(t1, t2));
    }
    tNear = nearT;
    tFar = farT;
    return nearT <= farT;
}

// The same test against two boxes at once, lane by lane with the same operations and the
// same treatment of not-a-number products (min and max return their second operand then), so
// each lane gives exactly the scalar result. Returns a bit per box the ray meets.
inline int slabPair(const RaySlab& r, const double (*lo)[2], const double (*hi)[2], double* tNear) {
    __m128d nearT = _mm_setzero_pd();
    __m128d farT = _mm_set1_pd(1e308);
    for (int a = 0; a < 3; ++a) {
        const __m128d o = _mm_set1_pd(r.origin[a]);
        const __m128d inv = _mm_set1_pd(r.inverse[a]);
        const __m128d t1 = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(lo[a]), o), inv);
        const __m128d t2 = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(hi[a]), o), inv);
        nearT = _mm_max_pd(_mm_min_pd(t2, t1), nearT);
        farT = _mm_min_pd(_mm_max_pd(t2, t1), farT);
    }
    _mm_storeu_pd(tNear, nearT);
    return _mm_movemask_pd(_mm_cmple_pd(nearT, farT));
}

// The test of slabPair against four lanes of boxes (32-byte aligned rows; lanes from at on),
// two at a time: a bit per box the ray meets no later than cut.
inline int slabQuad(const RaySlab& r, const double (*lo)[8], const double (*hi)[8], int at,
                    double cut, double* tNear) {
    int mask = 0;
    for (int half = 0; half < 2; ++half) {
        const int lane = at + 2 * half;
        __m128d nearT = _mm_setzero_pd();
        __m128d farT = _mm_set1_pd(1e308);
        for (int a = 0; a < 3; ++a) {
            const __m128d o = _mm_set1_pd(r.origin[a]);
            const __m128d inv = _mm_set1_pd(r.inverse[a]);
            const __m128d t1 = _mm_mul_pd(_mm_sub_pd(_mm_load_pd(lo[a] + lane), o), inv);
            const __m128d t2 = _mm_mul_pd(_mm_sub_pd(_mm_load_pd(hi[a] + lane), o), inv);
            nearT = _mm_max_pd(_mm_min_pd(t2, t1), nearT);
            farT = _mm_min_pd(_mm_max_pd(t2, t1), farT);
        }
        _mm_storeu_pd(tNear + 2 * half, nearT);
        const __m128d met =
            _mm_and_pd(_mm_cmple_pd(nearT, farT), _mm_cmple_pd(nearT, _mm_set1_pd(cut)));
        mask |= _mm_movemask_pd(met) << 2 * half;
    }
    return mask;
}

// The same test eight lanes at once, over octs blocks of eight boxes in a row (64-byte
// aligned, each the lower then the upper rows of x, y and z): a bit per box (32 at most) the
// ray meets no later than cut, with the entry parameters in tNear. Only ever called on a
// processor with AVX-512F. Its code is subtractions and products, minima and maxima, none of
// which the compiler may fuse into the multiply-adds this target has.
__attribute__((target("avx512f"), noinline)) inline uint32_t slabOctsAvx512(
    const RaySlab& r, const double* boxes, uint32_t octs, double cut, double* tNear) {
    __m512d o[3], inv[3];
    for (int a = 0; a < 3; ++a) {
        o[a] = _mm512_set1_pd(r.origin[a]);
        inv[a] = _mm512_set1_pd(r.inverse[a]);
    }
    const __m512d limit = _mm512_set1_pd(cut);
    uint32_t met = 0;
    for (uint32_t k = 0; k < octs; ++k) {
        const double* box = boxes + 48 * k;
        __m512d nearT = _mm512_setzero_pd();
        __m512d farT = _mm512_set1_pd(1e308);
        for (int a = 0; a < 3; ++a) {
            const __m512d t1 =
                _mm512_mul_pd(_mm512_sub_pd(_mm512_load_pd(box + 8 * a), o[a]), inv[a]);
            const __m512d t2 =
                _mm512_mul_pd(_mm512_sub_pd(_mm512_load_pd(box + 24 + 8 * a), o[a]), inv[a]);
            nearT = _mm512_maskz_max_pd(0xFF, _mm512_maskz_min_pd(0xFF, t2, t1), nearT);
            farT = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, t2, t1), farT);
        }
        _mm512_storeu_pd(tNear + 8 * k, nearT);
        const __mmask8 hit = _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(nearT, farT, _CMP_LE_OQ),
                                                     nearT, limit, _CMP_LE_OQ);
        met |= static_cast<uint32_t>(hit) << (8 * k);
    }
    return met;
}

// A bound on t beyond which nothing can beat limit, allowing for the single-precision
// rounding of mesh-face parameters and for rounding in the box tests.
inline double searchLimit(double limit) { return limit + std::fabs(limit) * 1e-6 + SurfaceEpsilon; }

}  // namespace accel
