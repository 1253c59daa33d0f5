// The instruction sets a walk is compiled for: the node tests and sweeps each walk is written
// against, and the dispatch that runs a layout's walk on the path chosen at start-up. Included
// only by the layouts' walk files.
#pragma once

#include "scene/accel/box_tests.h"
#include "scene/accel/node_test.h"
#include "scene/accel/simd_path.h"
#include "scene/accel/wide_node.h"
#include "scene/intersection.h"
#include "scene/mapped_ray.h"
#include "scene/ray.h"

namespace accel {

/// What one query hands to a walk.
struct WalkQuery {
    const Ray& ray;
    Intersection& hitRecord;
    Intersection& working;
    MappedRayCache& mapped;
    double tMax;
};

/// The exact boxes of a flat list tested four at a time by Quad (slabQuad): a
/// bit per box the ray meets no later than the cut, with where it enters each in tNear.
using QuadTest = int (*)(const RaySlab&, const double (*)[8], const double (*)[8], int, double,
                         double*);
template <QuadTest Quad>
__attribute__((always_inline)) inline uint32_t sweepInQuads(const RaySlab& r, const BoxOct* boxes,
                                                            uint32_t octs, double cut,
                                                            double* tNear) {
    uint32_t met = 0;
    for (uint32_t k = 0; k < octs; ++k) {
        for (int at = 0; at < 8; at += 4) {
            met |= static_cast<uint32_t>(
                       Quad(r, boxes[k].lo, boxes[k].hi, at, cut, tNear + 8 * k + at))
                   << (8 * k + at);
        }
    }
    return met;
}

/// The node tests a walk is compiled with, and the sweep of a flat list's exact boxes.
struct PortableNodes {
    static void reciprocals(const Ray& ray, RaySlab& r) {
        for (int a = 0; a < 3; ++a) {
            r.origin[a] = ray.origin[a];
            r.inverse[a] = 1.0 / ray.direction[a];
        }
    }
    static NodeRay nodeRay(const RaySlab& r) { return NodeRay(r.origin, r.inverse); }
    static int test(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
        return portableNodeTest(r, n, cut, tNear);
    }
    static uint32_t sweep(const RaySlab& r, const BoxOct* boxes, uint32_t octs, double cut,
                          double* tNear) {
        return sweepInQuads<slabQuad>(r, boxes, octs, cut, tNear);
    }
};

#ifdef ORV_NODE_TEST_X86
struct Sse2Nodes : PortableNodes {
    static int test(const NodeRay& r, const WideNode& n, float cut, float* tNear) {
        return sse2NodeTest(r, n, cut, tNear);
    }
};

struct Avx2Nodes {
    // The three divisions in one.
    __attribute__((target("avx2"))) static void reciprocals(const Ray& ray, RaySlab& r) {
        const __m256d inverse = _mm256_div_pd(
            _mm256_set1_pd(1.0),
            _mm256_setr_pd(ray.direction[0], ray.direction[1], ray.direction[2], 1.0));
        _mm_storeu_pd(r.inverse, _mm256_castpd256_pd128(inverse));
        _mm_store_sd(r.inverse + 2, _mm256_extractf128_pd(inverse, 1));
        for (int a = 0; a < 3; ++a) {
            r.origin[a] = ray.origin[a];
        }
    }
    __attribute__((target("avx2"))) static NodeRay nodeRay(const RaySlab& r) {
        return avx2NodeRay(r.origin, r.inverse);
    }
    __attribute__((target("avx2"))) static int test(const NodeRay& r, const WideNode& n, float cut,
                                                    float* tNear) {
        return avx2NodeTest(r, n, cut, tNear);
    }
};
#endif

/// The walk of a layout, which declares `template <class Nodes> bool walk(const WalkQuery&)
/// const`, once per path. The AVX2 one is flattened so that the node test and the inline
/// steps around it are compiled for AVX2 inside it; nothing it inlines is emitted out of line
/// for other code to link to.
template <class Layout>
bool walkPortable(const Layout& layout, const WalkQuery& query) {
    return layout.template walk<PortableNodes>(query);
}
#ifdef ORV_NODE_TEST_X86
template <class Layout>
bool walkSse2(const Layout& layout, const WalkQuery& query) {
    return layout.template walk<Sse2Nodes>(query);
}
template <class Layout>
__attribute__((target("avx2"), flatten)) bool walkAvx2(const Layout& layout,
                                                       const WalkQuery& query) {
    return layout.template walk<Avx2Nodes>(query);
}
#endif

/// Runs the layout's walk on the node-test path in use.
template <class Layout>
bool walkOnNodeTestPath(const Layout& layout, const WalkQuery& query) {
    switch (nodeTestPath()) {
#ifdef ORV_NODE_TEST_X86
        case NodeTestPath::Avx2:
            return walkAvx2(layout, query);
        case NodeTestPath::Sse2:
            return walkSse2(layout, query);
#endif
        default:
            return walkPortable(layout, query);
    }
}

}  // namespace accel
