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
            const float nearPlane = planes(n, r.nearPlane[a])[k];
            const float farPlane = planes(n, r.farPlane[a])[k];
            const float t1 = (nearPlane - r.nearOrigin[a]) * r.inverse[a];
            const float t2 = (farPlane - r.farOrigin[a]) * r.inverse[a];
            // Not-a-number products (an origin on a plane the ray runs along) are passed over.
            nearT = t1 > nearT ? t1 : nearT;
            farT = t2 < farT ? t2 : farT;
        }
        nearT *= NearScale;
        farT *= FarScale;
        tNear[k] = nearT;
        mask |= (nearT <= farT && n.holds(k) ? 1 : 0) << k;
    }
    return mask;
}

#ifdef ORV_NODE_TEST_X86

inline int sse2NodeTest(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
    int mask = 0;
    for (int half = 0; half < 2; ++half) {
        const int at = 4 * half;
        __m128 nearT = _mm_setzero_ps();
        __m128 farT = _mm_set1_ps(cut);
        for (int a = 0; a < 3; ++a) {
            const float* nearPlane = planes(n, r.nearPlane[a]);
            const float* farPlane = planes(n, r.farPlane[a]);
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
        const __m128i slots =
            _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(n.child + at)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(n.count + at)));
        const __m128 unused = _mm_castsi128_ps(_mm_cmpeq_epi32(slots, _mm_setzero_si128()));
        mask |= _mm_movemask_ps(_mm_andnot_ps(unused, _mm_cmple_ps(nearT, farT))) << at;
    }
    return mask;
}

/// Only ever called from code compiled for AVX2 on a processor that has it.
__attribute__((target("avx2"))) inline int avx2NodeTest(const NodeRay& r, const WideNode& n,
                                                        float cut, float* tNear) {
    __m256 nearT = _mm256_setzero_ps();
    __m256 farT = _mm256_set1_ps(cut);
    for (int a = 0; a < 3; ++a) {
        const float* nearPlane = planes(n, r.nearPlane[a]);
        const float* farPlane = planes(n, r.farPlane[a]);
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
    const __m256i slots =
        _mm256_or_si256(_mm256_load_si256(reinterpret_cast<const __m256i*>(n.child)),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(n.count)));
    const __m256 unused = _mm256_castsi256_ps(_mm256_cmpeq_epi32(slots, _mm256_setzero_si256()));
    return _mm256_movemask_ps(_mm256_andnot_ps(unused, _mm256_cmp_ps(nearT, farT, _CMP_LE_OQ)));
}

/// floatBelow of four doubles within the float range: the nearest float, one step down where
/// that lies above.
__attribute__((target("avx2"))) inline __m128 avx2FloatBelow(__m256d x) {
    const __m128 f = _mm256_cvtpd_ps(x);
    const __m256d roundedUp = _mm256_cmp_pd(_mm256_cvtps_pd(f), x, _CMP_GT_OQ);
    const __m128i up = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_castpd_si256(roundedUp), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    const __m128i bits = _mm_castps_si128(f);
    // floatDown's steps, lane by lane.
    const __m128i step = _mm_sub_epi32(
        _mm_add_epi32(bits, _mm_slli_epi32(_mm_srli_epi32(bits, 31), 1)), _mm_set1_epi32(1));
    const __m128i zero = _mm_cmpeq_epi32(_mm_slli_epi32(bits, 1), _mm_setzero_si128());
    const __m128i down = _mm_xor_si128(
        step,
        _mm_and_si128(_mm_xor_si128(step, _mm_set1_epi32(static_cast<int>(0x80000001u))), zero));
    return _mm_castsi128_ps(_mm_xor_si128(bits, _mm_and_si128(_mm_xor_si128(bits, down), up)));
}

/// The node ray of NodeRay's constructor, bit for bit, from the origin and the reciprocals of
/// the direction in four lanes each (the fourth ignored): the roundings of the three axes side
/// by side instead of one after the other. An origin component beyond the float range or not
/// a number, or a reciprocal beyond it that is not infinite, takes the constructor itself.
__attribute__((target("avx2"))) inline NodeRay avx2NodeRay(__m256d origin, __m256d inverse) {
    const __m256d magnitude = _mm256_set1_pd(-0.0);
    const __m256d floatMax = _mm256_set1_pd(static_cast<double>(std::numeric_limits<float>::max()));
    const __m256d originSize = _mm256_andnot_pd(magnitude, origin);
    const __m256d inverseSize = _mm256_andnot_pd(magnitude, inverse);
    const __m256d rare = _mm256_or_pd(
        _mm256_cmp_pd(originSize, floatMax, _CMP_NLE_UQ),
        _mm256_and_pd(_mm256_cmp_pd(inverseSize, floatMax, _CMP_GT_OQ),
                      _mm256_cmp_pd(inverseSize, _mm256_set1_pd(HUGE_VAL), _CMP_NEQ_OQ)));
    if ((_mm256_movemask_pd(rare) & 7) != 0) {
        alignas(32) double o[4], inv[4];
        _mm256_store_pd(o, origin);
        _mm256_store_pd(inv, inverse);
        return NodeRay(o, inv);
    }
    const __m128 lower = avx2FloatBelow(origin);
    const __m128 upper =
        _mm_xor_ps(avx2FloatBelow(_mm256_xor_pd(origin, magnitude)), _mm_set1_ps(-0.0f));
    // The sign bits of the reciprocals, one per 32-bit lane.
    const __m128i nearHigh = _mm_srai_epi32(
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
            _mm256_castpd_si256(inverse), _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6))),
        31);
    const __m128i low = _mm_setr_epi32(static_cast<int>(lowRow(0)), static_cast<int>(lowRow(1)),
                                       static_cast<int>(lowRow(2)), 0);
    const __m128i high = _mm_setr_epi32(static_cast<int>(highRow(0)), static_cast<int>(highRow(1)),
                                        static_cast<int>(highRow(2)), 0);
    const __m128 high4 = _mm_castsi128_ps(nearHigh);
    const __m128 padding = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    NodeRay r;
    _mm_store_ps(r.nearOrigin, _mm_and_ps(_mm_blendv_ps(upper, lower, high4), padding));
    _mm_store_ps(r.farOrigin, _mm_and_ps(_mm_blendv_ps(lower, upper, high4), padding));
    _mm_store_ps(r.inverse, _mm_and_ps(_mm256_cvtpd_ps(inverse), padding));
    _mm_store_si128(reinterpret_cast<__m128i*>(r.nearPlane), _mm_blendv_epi8(low, high, nearHigh));
    _mm_store_si128(reinterpret_cast<__m128i*>(r.farPlane), _mm_blendv_epi8(high, low, nearHigh));
    return r;
}

/// The same from three doubles each; only ever called on a processor with AVX2.
__attribute__((target("avx2"))) inline NodeRay avx2NodeRay(const double* origin,
                                                           const double* inverse) {
    return avx2NodeRay(_mm256_setr_pd(origin[0], origin[1], origin[2], 0.0),
                       _mm256_setr_pd(inverse[0], inverse[1], inverse[2], 1.0));
}

#endif

}  // namespace accel
