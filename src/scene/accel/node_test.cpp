// The single-precision test of a wide node's eight boxes: AVX2, SSE2 and portable versions,
// the one used chosen at run time.
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORV_X86 1
#endif

#include "scene/accel/wide_node.h"

namespace accel {

namespace {

// Relative slack applied to the entry and exit parameters: the subtraction, the reciprocal
// and the product each round by at most half a unit in the last place of a float.
constexpr float NearScale = 1.0f - 1.0f / (1 << 20);
constexpr float FarScale = 1.0f + 1.0f / (1 << 20);

int portableTest(const NodeRay& r, const WideNode& n, float* tNear) {
    int mask = 0;
    for (int k = 0; k < NodeWidth; ++k) {
        float nearT = 0;
        float farT = std::numeric_limits<float>::infinity();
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

#ifdef ORV_X86

int sse2Test(const NodeRay& r, const WideNode& n, float* tNear) {
    int mask = 0;
    for (int half = 0; half < 2; ++half) {
        const int at = 4 * half;
        __m128 nearT = _mm_setzero_ps();
        __m128 farT = _mm_set1_ps(std::numeric_limits<float>::infinity());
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

__attribute__((target("avx2"))) int avx2Test(const NodeRay& r, const WideNode& n, float* tNear) {
    __m256 nearT = _mm256_setzero_ps();
    __m256 farT = _mm256_set1_ps(std::numeric_limits<float>::infinity());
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

NodeTestPath widestSupported() {
#ifdef ORV_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return NodeTestPath::Avx2;
    }
    return NodeTestPath::Sse2;
#else
    return NodeTestPath::Portable;
#endif
}

NodeTestPath supportedAtMost(NodeTestPath wanted) {
    const NodeTestPath widest = widestSupported();
    return static_cast<int>(wanted) < static_cast<int>(widest) ? widest : wanted;
}

NodeTest implementation(NodeTestPath path) {
    switch (path) {
#ifdef ORV_X86
        case NodeTestPath::Avx2:
            return avx2Test;
        case NodeTestPath::Sse2:
            return sse2Test;
#endif
        default:
            return portableTest;
    }
}

NodeTestPath initialPath() {
    const char* named = std::getenv("ORV_NODE_TEST");
    if (named != nullptr) {
        if (std::strcmp(named, "sse2") == 0) {
            return supportedAtMost(NodeTestPath::Sse2);
        }
        if (std::strcmp(named, "portable") == 0) {
            return NodeTestPath::Portable;
        }
    }
    return widestSupported();
}

std::atomic<NodeTestPath>& currentPath() {
    static std::atomic<NodeTestPath> path{initialPath()};
    return path;
}

std::atomic<NodeTest>& currentTest() {
    static std::atomic<NodeTest> test{implementation(currentPath().load())};
    return test;
}

}  // namespace

NodeRay::NodeRay(const Ray& ray) {
    double origin[3], inv[3];
    for (int a = 0; a < 3; ++a) {
        origin[a] = ray.origin[a];
        inv[a] = 1.0 / ray.direction[a];
    }
    *this = NodeRay(origin, inv);
}

NodeRay::NodeRay(const double* origin, const double* reciprocal) {
    for (int a = 0; a < 3; ++a) {
        const double inv = reciprocal[a];
        const double o = origin[a];
        nearIsHigh[a] = std::signbit(inv);
        // Entering through the low plane (d >= 0), a larger origin gives a smaller parameter;
        // through the high plane, a smaller one.
        nearOrigin[a] = nearIsHigh[a] ? floatBelow(o) : floatAbove(o);
        farOrigin[a] = nearIsHigh[a] ? floatAbove(o) : floatBelow(o);
        if (std::isinf(inv)) {
            // Parallel to the axis's planes (the direction's component is a zero): an infinity
            // of the zero's sign, as in the exact test.
            inverse[a] = static_cast<float>(inv);
        } else if (std::fabs(inv) > static_cast<double>(FLT_MAX)) {
            // A reciprocal beyond the float range: the axis is left out of the test, which only
            // adds candidates.
            inverse[a] = std::numeric_limits<float>::quiet_NaN();
        } else {
            inverse[a] = static_cast<float>(inv);
        }
    }
}

NodeTest nodeTest() { return currentTest().load(std::memory_order_relaxed); }

NodeTestPath nodeTestPath() { return currentPath().load(); }

void forceNodeTestPath(NodeTestPath path) {
    const NodeTestPath used = supportedAtMost(path);
    currentPath().store(used);
    currentTest().store(implementation(used));
}

}  // namespace accel
