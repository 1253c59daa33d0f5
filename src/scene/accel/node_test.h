// The single-precision ray test of a wide node's eight boxes, as inline bodies: AVX2, SSE2
// and portable versions, so that a walk compiled for an instruction set tests its nodes in
// place instead of through a call.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORV_NODE_TEST_X86 1
#endif

#include "scene/accel/wide_node.h"

namespace accel {

/// Relative slack applied to the entry and exit parameters: the subtraction, the reciprocal
/// and the product each round by at most half a unit in the last place of a float.
constexpr float NearScale = 1.0f - 1.0f / (1 << 20);
constexpr float FarScale = 1.0f + 1.0f / (1 << 20);

/// Each test returns a bit per used box the ray meets before cut (a non-negative bound, or
/// infinity for none), and writes the parameters where it enters them (never later than the
/// exact ones). Rounding only ever adds boxes.
inline int portableNodeTest(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
    int mask = 0;
    for (int k = 0; k < NodeWidth; ++k) {
        float nearT = 0;
        float farT = cut;
        for (int a = 0; a < 3; ++a) {
            const float nearPlane = r.nearIsHigh[a] ? n.hi[a][k] : n.lo[a][k];
            const float farPlane = r.nearIsHigh[a] ? n.lo[a][k] : n.hi[a][k];
            const float t1 = (nearPlane - r.nearOrigin[a]) * r.inverse[a];
            const float t2 = (farPlane - r.farOrigin[a]) * r.inverse[a];
            // Not-a-number products (an origin on a plane the ray runs along) are passed over.
            nearT = t1 > nearT ? t1 : nearT;
            farT = t2 < farT ? t2 : farT;
        }
        nearT *= NearScale;
        farT *= FarScale;
        tNear[k] = nearT;
        mask |= (nearT <= farT ? 1 : 0) << k;
    }
    return mask & ((1 << n.used) - 1);
}

#ifdef ORV_NODE_TEST_X86

inline int sse2NodeTest(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
    int mask = 0;
    for (int half = 0; half < 2; ++half) {
        const int at = 4 * half;
        __m128 nearT = _mm_setzero_ps();
        __m128 farT = _mm_set1_ps(cut);
        for (int a = 0; a < 3; ++a) {
            const float* nearPlane = r.nearIsHigh[a] ? n.hi[a] : n.lo[a];
            const float* farPlane = r.nearIsHigh[a] ? n.lo[a] : n.hi[a];
            const __m128 inv = _mm_set1_ps(r.inverse[a]);
            const __m128 t1 = _mm_mul_ps(
                _mm_sub_ps(_mm_load_ps(nearPlane + at), _mm_set1_ps(r.nearOrigin[a])), inv);
            const __m128 t2 = _mm_mul_ps(
                _mm_sub_ps(_mm_load_ps(farPlane + at), _mm_set1_ps(r.farOrigin[a])), inv);
            // max and min return their second operand when either is not a number.
            nearT = _mm_max_ps(t1, nearT);
            farT = _mm_min_ps(t2, farT);
        }
        nearT = _mm_mul_ps(nearT, _mm_set1_ps(NearScale));
        farT = _mm_mul_ps(farT, _mm_set1_ps(FarScale));
        _mm_storeu_ps(tNear + at, nearT);
        mask |= _mm_movemask_ps(_mm_cmple_ps(nearT, farT)) << at;
    }
    return mask & ((1 << n.used) - 1);
}

/// Only ever called from code compiled for AVX2 on a processor that has it.
__attribute__((target("avx2"))) inline int avx2NodeTest(const NodeRay& r, const WideNode& n,
                                                        float cut, float* tNear) {
    __m256 nearT = _mm256_setzero_ps();
    __m256 farT = _mm256_set1_ps(cut);
    for (int a = 0; a < 3; ++a) {
        const float* nearPlane = r.nearIsHigh[a] ? n.hi[a] : n.lo[a];
        const float* farPlane = r.nearIsHigh[a] ? n.lo[a] : n.hi[a];
        const __m256 inv = _mm256_set1_ps(r.inverse[a]);
        const __m256 t1 = _mm256_mul_ps(
            _mm256_sub_ps(_mm256_load_ps(nearPlane), _mm256_set1_ps(r.nearOrigin[a])), inv);
        const __m256 t2 = _mm256_mul_ps(
            _mm256_sub_ps(_mm256_load_ps(farPlane), _mm256_set1_ps(r.farOrigin[a])), inv);
        nearT = _mm256_max_ps(t1, nearT);
        farT = _mm256_min_ps(t2, farT);
    }
    nearT = _mm256_mul_ps(nearT, _mm256_set1_ps(NearScale));
    farT = _mm256_mul_ps(farT, _mm256_set1_ps(FarScale));
    _mm256_storeu_ps(tNear, nearT);
    return _mm256_movemask_ps(_mm256_cmp_ps(nearT, farT, _CMP_LE_OQ)) & ((1 << n.used) - 1);
}

#endif

}  // namespace accel
