// The single-precision filter of a packet of faces: AVX2, SSE2 and portable versions, the one
// used chosen at run time.
//
// Why the filter never drops a face the exact test hits
// ------------------------------------------------------
// intersectTriangle works in double on the record's a, n (unit normal), e1, e2 and c (the
// cross product's component on the projection axis k) and the local ray P, d (|d| = 1):
//   dn = n.d,   accepted only if dn <= -eps                     (eps = SurfaceEpsilon)
//   t  = -n.(P - a) / dn,   accepted only if t >= eps (and, in the walk, t no later than the cut)
//   beta = cross(q, e2)[k] / c,  gamma = cross(e1, q)[k] / c,  q = (P - a) + t d,
//   accepted only if 0 <= beta <= 1, 0 <= gamma <= 1, 1 - beta - gamma >= 0.
// Taking the record's doubles (c included) as exact inputs, the same quantities in real
// arithmetic are n.d, N/M with N = n.(P - a) and M = -n.d, and q.B, q.G with the vectors
// B = (e2 turned about axis k) / c and G = (e1 turned the other way) / c, whose dot products
// with q are those two cross-product components over c exactly. The packet stores a, n, B, G
// rounded to float; the ray is rounded to float. With u = 2^-24 and s_i = |P_i| + |a_i|:
//  - every float input is within u of its double (round to nearest), and every float
//    operation adds at most u of its result's magnitude;
//  - a sum of three products x_i y_i built from such inputs is within 8u * sum |x_i| |y_i| of
//    its real value (2u for P - a, 1u for each factor, 1u for the product, 2u for the sums);
//  - the double test's own values are within 10 * 2^-53 * the same sums of the real ones.
// The sums are bounded by S = max |P_i| + max |a_i| >= s_i, by |n| = |d| = 1 (checked to within
// 10^-9), and by the two nonzero components of B and G:
//   sum |n_i| s_i <= S |n|_1 <= 1.75 S,   sum |n_i| |d_i| <= |n| |d| <= 1.01,
//   sum |B_i| s_i <= S |B|_1,             sum |B_i| |d_i| <= 1.01 |B|_1      (G alike).
// So with Slack = 32u, which also covers the rounding of the bounds' own float arithmetic:
//  - |n.d (float) - dn (double)| <= Edn = 1.01 Slack;
//  - |N (float) - N (double)| <= Enum = 1.75 Slack S;
//  - with m = -dn (float) and den = m - Edn > 0, the double's t lies within
//    Et = (Enum + |t| Edn) / den * (1 + Slack) + Slack |t| + Floor of the float t = N / m
//    (the difference of the two quotients over the smallest possible denominator, plus the
//    rounding of both divisions; 1 / den may come from the reciprocal instruction, within
//    1.5 * 2^-12 of it, raised by 2^-10);
//  - at the double's t, beta differs from the float beta (q.B at the float t) by at most
//    Wb = |B|_1 (Slack (S + 1.01 (|t| + Et)) + 1.01 Et) + Floor: the rounding of both
//    evaluations, and beta's change along d over at most Et; gamma alike.
// Each comparison of the exact test is then made against its threshold widened by these
// bounds. A single rounding is monotone, so "x + W < 0", "x - W > 1", "t + Et < eps" and
// "t - Et > cut" need no more room; "(beta - Wb) + (gamma - Wg) > 1" adds the rounding of its
// three operations and of 1 - beta - gamma in double (AlphaRoom). Comparisons with a number
// that is not one come out false and so keep the lane.
// The range: every stored number and the ray's origin below 2^32 in magnitude, and den at
// least eps / 4, so that nothing overflows and the absolute error of any result that falls
// below the normal floats (at most 2^-150 each, grown by at most 2^100 on its way to a
// comparison) stays far under Floor = 2^-40. Lanes out of range are marked exact at build time;
// rays out of range, and lanes with den below eps / 4, pass to the exact test.
#include "scene/accel/leaf_packet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORV_X86 1
#endif

#include "scene/accel/box_tests.h"
#include "scene/accel/wide_node.h"
#include "scene/scene_element.h"
#include "util/worker_threads.h"

namespace accel {

namespace {

constexpr float Slack = 0x1p-19f;
constexpr float Floor = 0x1p-40f;
constexpr float AlphaRoom = 0x1p-22f;
constexpr double Range = 0x1p32;
// Bounds of |n|_1 / |n| and of |n| |d| and |d_i|, for vectors of length 1 within 10^-9.
constexpr float NormRatio = 1.75f;
constexpr float UnitRoom = 1.01f;
constexpr float Edn = UnitRoom * Slack;

const float Eps = floatBelow(SurfaceEpsilon);
const float MinDen = floatBelow(SurfaceEpsilon) * 0.25f;
// dn above this rules the face out: dn - Edn > -eps.
const float DnLimit = floatAbove(static_cast<double>(Edn) - SurfaceEpsilon);

bool nearlyUnit(const Vec3& v) { return std::fabs(lengthSquared(v) - 1) <= 1e-9; }

int portableFilter(const PacketRay& r, const LeafPacket& p, float cut) {
    if (!r.usable) {
        return p.lanes;
    }
    const float d[3] = {r.direction[0][0], r.direction[1][0], r.direction[2][0]};
    int keep = 0;
    for (int j = 0; j < PacketWidth; ++j) {
        if (!(p.lanes >> j & 1)) {
            continue;
        }
        if (p.exact >> j & 1) {
            keep |= 1 << j;
            continue;
        }
        const float dn = p.n[0][j] * d[0] + p.n[1][j] * d[1] + p.n[2][j] * d[2];
        if (dn > DnLimit) {
            continue;
        }
        const float m = -dn;
        const float den = m - Edn;
        if (!(den >= MinDen)) {
            keep |= 1 << j;
            continue;
        }
        float pa[3];
        for (int i = 0; i < 3; ++i) {
            pa[i] = r.origin[i][0] - p.a[i][j];
        }
        const float aMax =
            std::fmax(std::fabs(p.a[0][j]), std::fmax(std::fabs(p.a[1][j]), std::fabs(p.a[2][j])));
        const float big = r.originMax[0] + aMax;
        const float num = p.n[0][j] * pa[0] + p.n[1][j] * pa[1] + p.n[2][j] * pa[2];
        const float t = num / m;
        const float at = std::fabs(t);
        const float et =
            (NormRatio * Slack * big + at * Edn) / den * (1 + Slack) + Slack * at + Floor;
        if (t + et < Eps || t - et > cut) {
            continue;
        }
        float q[3];
        for (int i = 0; i < 3; ++i) {
            q[i] = pa[i] + t * d[i];
        }
        const float spread = Slack * (big + UnitRoom * (at + et)) + UnitRoom * et;
        auto weight = [&](const float (*v)[PacketWidth], float& w) {
            w = (std::fabs(v[0][j]) + std::fabs(v[1][j]) + std::fabs(v[2][j])) * spread + Floor;
            return q[0] * v[0][j] + q[1] * v[1][j] + q[2] * v[2][j];
        };
        float wb, wg;
        const float beta = weight(p.beta, wb);
        const float gamma = weight(p.gamma, wg);
        if (beta + wb < 0 || beta - wb > 1 || gamma + wg < 0 || gamma - wg > 1) {
            continue;
        }
        const float lhs = (beta - wb) + (gamma - wg);
        const float rhs =
            1 + AlphaRoom + Slack * (std::fabs(beta) + std::fabs(gamma) + wb + wg);
        if (lhs > rhs) {
            continue;
        }
        keep |= 1 << j;
    }
    return keep;
}

#ifdef ORV_X86

// The four lanes at once; compiled once for SSE2 and once more in AVX2's encoding. Faces the
// normal and the parameter already rule out end the work before the weights.
__attribute__((always_inline)) inline int vectorFilter(const PacketRay& r, const LeafPacket& p,
                                                       float cut) {
    const int live = p.lanes & ~p.exact;
    if (!r.usable || live == 0) {
        return p.lanes;
    }
    const __m128 signBit = _mm_set1_ps(-0.0f);
    auto abs = [&](__m128 x) { return _mm_andnot_ps(signBit, x); };
    auto dot = [](const __m128* x, const __m128* y) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], y[0]), _mm_mul_ps(x[1], y[1])),
                          _mm_mul_ps(x[2], y[2]));
    };
    const __m128 slack = _mm_set1_ps(Slack);
    __m128 d[3], n[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = _mm_load_ps(r.direction[i]);
        n[i] = _mm_load_ps(p.n[i]);
    }
    const __m128 dn = dot(n, d);
    const int dropped = _mm_movemask_ps(_mm_cmpgt_ps(dn, _mm_set1_ps(DnLimit)));
    if ((live & ~dropped) == 0) {
        return p.lanes & p.exact;
    }
    __m128 pa[3], a[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = _mm_load_ps(p.a[i]);
        pa[i] = _mm_sub_ps(_mm_load_ps(r.origin[i]), a[i]);
    }
    const __m128 big = _mm_add_ps(_mm_load_ps(r.originMax),
                                  _mm_max_ps(abs(a[0]), _mm_max_ps(abs(a[1]), abs(a[2]))));
    const __m128 m = _mm_xor_ps(dn, signBit);
    const __m128 edn = _mm_set1_ps(Edn);
    const __m128 den = _mm_sub_ps(m, edn);
    const int unbounded = _mm_movemask_ps(_mm_cmpnge_ps(den, _mm_set1_ps(MinDen)));
    const __m128 overDen = _mm_mul_ps(_mm_rcp_ps(den), _mm_set1_ps(1 + 0x1p-10f));
    const __m128 t = _mm_div_ps(dot(n, pa), m);
    const __m128 at = abs(t);
    const __m128 et = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(NormRatio * Slack), big),
                                                    _mm_mul_ps(at, edn)),
                                         overDen),
                              _mm_set1_ps(1 + Slack)),
                   _mm_mul_ps(slack, at)),
        _mm_set1_ps(Floor));
    const int outside = _mm_movemask_ps(
        _mm_or_ps(_mm_cmplt_ps(_mm_add_ps(t, et), _mm_set1_ps(Eps)),
                  _mm_cmpgt_ps(_mm_sub_ps(t, et), _mm_set1_ps(cut))));
    // Kept so far: not dropped by the normal, and then either too grazing to bound or not
    // dropped by the parameter.
    const int inRange = live & ~dropped & (unbounded | ~outside);
    if (inRange == 0) {
        return p.lanes & p.exact;
    }
    __m128 q[3];
    for (int i = 0; i < 3; ++i) {
        q[i] = _mm_add_ps(pa[i], _mm_mul_ps(t, d[i]));
    }
    const __m128 unitRoom = _mm_set1_ps(UnitRoom);
    const __m128 spread = _mm_add_ps(
        _mm_mul_ps(slack, _mm_add_ps(big, _mm_mul_ps(unitRoom, _mm_add_ps(at, et)))),
        _mm_mul_ps(unitRoom, et));
    auto weight = [&](const float (*v)[PacketWidth], __m128& w) {
        const __m128 v0 = _mm_load_ps(v[0]), v1 = _mm_load_ps(v[1]), v2 = _mm_load_ps(v[2]);
        w = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_add_ps(abs(v0), abs(v1)), abs(v2)), spread),
                       _mm_set1_ps(Floor));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(q[0], v0), _mm_mul_ps(q[1], v1)),
                          _mm_mul_ps(q[2], v2));
    };
    __m128 wb, wg;
    const __m128 beta = weight(p.beta, wb);
    const __m128 gamma = weight(p.gamma, wg);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 betaLow = _mm_sub_ps(beta, wb);
    const __m128 gammaLow = _mm_sub_ps(gamma, wg);
    __m128 reject = _mm_cmplt_ps(_mm_add_ps(beta, wb), zero);
    reject = _mm_or_ps(reject, _mm_cmpgt_ps(betaLow, one));
    reject = _mm_or_ps(reject, _mm_cmplt_ps(_mm_add_ps(gamma, wg), zero));
    reject = _mm_or_ps(reject, _mm_cmpgt_ps(gammaLow, one));
    const __m128 rhs = _mm_add_ps(
        _mm_set1_ps(1 + AlphaRoom),
        _mm_mul_ps(slack, _mm_add_ps(_mm_add_ps(abs(beta), abs(gamma)), _mm_add_ps(wb, wg))));
    reject = _mm_or_ps(reject, _mm_cmpgt_ps(_mm_add_ps(betaLow, gammaLow), rhs));
    const int rejected = _mm_movemask_ps(reject);
    return (p.lanes & p.exact) | (inRange & (unbounded | ~rejected));
}

int sse2Filter(const PacketRay& r, const LeafPacket& p, float cut) {
    return vectorFilter(r, p, cut);
}

__attribute__((target("avx2"))) int avx2Filter(const PacketRay& r, const LeafPacket& p,
                                               float cut) {
    return vectorFilter(r, p, cut);
}

#endif

LeafFilterPath widestSupported() {
#ifdef ORV_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return LeafFilterPath::Avx2;
    }
    return LeafFilterPath::Sse2;
#else
    return LeafFilterPath::Portable;
#endif
}

LeafFilterPath supportedAtMost(LeafFilterPath wanted) {
    const LeafFilterPath widest = widestSupported();
    return static_cast<int>(wanted) < static_cast<int>(widest) ? widest : wanted;
}

LeafFilter implementation(LeafFilterPath path) {
    switch (path) {
#ifdef ORV_X86
        case LeafFilterPath::Avx2:
            return avx2Filter;
        case LeafFilterPath::Sse2:
            return sse2Filter;
#endif
        default:
            return portableFilter;
    }
}

// The node test's choice at start-up (its environment variable included) is the filter's.
LeafFilterPath initialPath() {
    switch (nodeTestPath()) {
        case NodeTestPath::Avx2:
            return supportedAtMost(LeafFilterPath::Avx2);
        case NodeTestPath::Sse2:
            return supportedAtMost(LeafFilterPath::Sse2);
        default:
            return LeafFilterPath::Portable;
    }
}

std::atomic<LeafFilterPath>& currentPath() {
    static std::atomic<LeafFilterPath> path{initialPath()};
    return path;
}

std::atomic<LeafFilter>& currentFilter() {
    static std::atomic<LeafFilter> filter{implementation(currentPath().load())};
    return filter;
}

bool inRange(const Vec3& v, double limit) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(v[i]) < limit)) {
            return false;
        }
    }
    return true;
}

// Walks the entries of a leaf in order: faces go into packets of one node and one vertex
// array each, a packet closing when full, when either changes, or when an entry lies too far
// from its first; face(k, record, corners, index, packet, lane) is called for each face and
// other(k) for the rest. Returns the number of packets.
template <typename Face, typename OtherEntry>
uint32_t walkLeaf(const std::vector<const Geometry*>& objects, uint32_t first, uint32_t count,
                  Face face, OtherEntry other) {
    uint32_t packets = 0;
    int lane = PacketWidth;
    const Transform* node = nullptr;
    const Vec3* vertices = nullptr;
    uint32_t packetFirst = 0;
    for (uint32_t k = first; k < first + count; ++k) {
        TriangleRecord record;
        if (!objects[k]->triangleRecord(record)) {
            other(k);
            continue;
        }
        if (record.axis >= TriangleRecord::Degenerate) {
            continue;
        }
        uint32_t index[3];
        const Vec3* corners = objects[k]->triangleCorners(index);
        if (lane == PacketWidth || record.node != node || corners != vertices ||
            k - packetFirst > UINT8_MAX) {
            ++packets;
            lane = 0;
            node = record.node;
            vertices = corners;
            packetFirst = k;
        }
        face(k, record, index, packets - 1, lane);
        ++lane;
    }
    return packets;
}

// Runs work(begin, end) over chunks of [0, count) on all cores, the first failure raised here.
template <typename Work>
void inChunks(size_t count, Work work) {
    constexpr size_t Chunk = 2048;
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                            (count + 4 * Chunk - 1) / (4 * Chunk));
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        try {
            for (size_t begin; (begin = next.fetch_add(Chunk)) < count;) {
                work(begin, std::min(count, begin + Chunk));
            }
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    runOnThreads(threads, worker);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

void LeafPackets::clear() {
    std::vector<LeafPacket>().swap(packets);
    std::vector<Other>().swap(others);
}

void LeafPackets::build(const std::vector<const Geometry*>& objects, std::vector<Leaf> leaves) {
    clear();
    std::sort(leaves.begin(), leaves.end(),
              [](const Leaf& x, const Leaf& y) { return x.first < y.first; });
    // First how many packets and others each leaf needs, then where they go, then the packets.
    std::vector<std::pair<uint32_t, uint32_t>> at(leaves.size());
    inChunks(leaves.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            uint32_t otherCount = 0;
            const uint32_t packetCount = walkLeaf(
                objects, leaves[i].first, leaves[i].count,
                [](uint32_t, const TriangleRecord&, const uint32_t*, uint32_t, int) {},
                [&](uint32_t) { ++otherCount; });
            at[i] = {std::max<uint32_t>(packetCount, 1), otherCount};
        }
    });
    size_t packetTotal = 0, otherTotal = 0;
    for (auto& [packetCount, otherCount] : at) {
        const size_t packet = packetTotal, other = otherTotal;
        packetTotal += packetCount;
        otherTotal += otherCount;
        packetCount = static_cast<uint32_t>(packet);
        otherCount = otherCount > 0 ? static_cast<uint32_t>(other) : None;
    }
    packets.resize(packetTotal);
    others.resize(otherTotal);
    inChunks(leaves.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const uint32_t first = at[i].first;
            uint32_t otherAt = at[i].second;
            const uint32_t packetCount = walkLeaf(
                objects, leaves[i].first, leaves[i].count,
                [&](uint32_t k, const TriangleRecord& record, const uint32_t* index,
                    uint32_t packet, int lane) {
                    LeafPacket& p = packets[first + packet];
                    if (lane == 0) {
                        p.node = record.node;
                        p.vertices = objects[k]->triangleCorners(p.corner[0]);
                        p.first = k;
                    }
                    for (int c = 0; c < 3; ++c) {
                        p.corner[c][lane] = index[c];
                    }
                    p.setLane(lane, record, k);
                },
                [&](uint32_t k) {
                    Other& o = others[otherAt++];
                    const Bounds box = padded(objects[k]->bounds);
                    for (int a = 0; a < 3; ++a) {
                        o.lo[a] = box.min[a];
                        o.hi[a] = box.max[a];
                    }
                    o.entry = k;
                    o.last = false;
                });
            packets[first + std::max<uint32_t>(packetCount, 1) - 1].last = true;
            packets[first].other = at[i].second;
            if (at[i].second != None) {
                others[otherAt - 1].last = true;
            }
            *leaves[i].packet = first;
        }
    });
}

void LeafPacket::setLane(int lane, const TriangleRecord& r, uint32_t entry) {
    const int k = r.axis;
    const int k1 = (k + 1) % 3;
    const int k2 = (k + 2) % 3;
    // cross(q, e2)[k] = q[k1] e2[k2] - q[k2] e2[k1]; cross(e1, q)[k] = e1[k1] q[k2] - e1[k2] q[k1].
    Vec3 b, g;
    b[k1] = r.e2[k2] / r.crossOnAxis;
    b[k2] = -r.e2[k1] / r.crossOnAxis;
    g[k2] = r.e1[k1] / r.crossOnAxis;
    g[k1] = -r.e1[k2] / r.crossOnAxis;
    for (int i = 0; i < 3; ++i) {
        a[i][lane] = static_cast<float>(r.a[i]);
        n[i][lane] = static_cast<float>(r.unitNormal[i]);
        beta[i][lane] = static_cast<float>(b[i]);
        gamma[i][lane] = static_cast<float>(g[i]);
    }
    offset[lane] = static_cast<uint8_t>(entry - first);
    lanes |= 1 << lane;
    const bool covered = inRange(r.a, Range) && nearlyUnit(r.unitNormal) && inRange(b, Range) &&
                         inRange(g, Range);
    if (!covered) {
        exact |= 1 << lane;
    }
}

PacketRay::PacketRay(const Ray& local) {
    usable = inRange(local.origin, Range) && nearlyUnit(local.direction);
    float largest = 0;
    for (int i = 0; i < 3; ++i) {
        const auto o = static_cast<float>(local.origin[i]);
        const auto d = static_cast<float>(local.direction[i]);
        largest = std::fmax(largest, std::fabs(o));
        for (int j = 0; j < PacketWidth; ++j) {
            origin[i][j] = o;
            direction[i][j] = d;
        }
    }
    for (int j = 0; j < PacketWidth; ++j) {
        originMax[j] = largest;
    }
}

float packetCut(double cut, double length) { return floatAbove(cut * length * (1 + 0x1p-20)); }

LeafFilter leafFilter() { return currentFilter().load(std::memory_order_relaxed); }

LeafFilterPath leafFilterPath() { return currentPath().load(); }

void forceLeafFilterPath(LeafFilterPath path) {
    const LeafFilterPath used = supportedAtMost(path);
    currentPath().store(used);
    currentFilter().store(implementation(used));
}

}  // namespace accel
