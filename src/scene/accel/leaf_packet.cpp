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
//  - |x0 - X0| <= Slack |B|_1 S and |x1 - X1| <= 1.01 Slack |B|_1 for the float x0 = (P - a).B,
//    x1 = d.B and the real X0, X1, with |X0| <= 1.01 |B|_1 S and |X1| <= 1.01 |B|_1.
// No division: with m = -dn (float) and M = -dn (double) > 0 for any face the exact test hits,
// the exact t = N / M (to an absolute 2^-51 S / M) and
// beta = X0 + t X1 (to 10 * 2^-53 |B|_1 (S + |t|)), so
//   M beta = M X0 + N X1   to within 2^-48 |B|_1 (M S + |N|),
// and F = m x0 + N x1 (float) differs from it by at most
//   Edn |X0| + m |x0 - X0| + Enum |X1| + |N| |x1 - X1| + 3u (m |x0| + |N| |x1|) + 2^-48 (...)
//   <= Slack |B|_1 (5 S + 2 |N|) = Wb   (m <= 1.01; the second-order terms fit in the room).
// The exact test's conditions, multiplied by M, then become
//   beta >= 0:            F + Wb >= 0
//   beta <= 1:            F - Wb <= M <= m + Edn
//   beta + gamma <= 1:    (Fb - Wb) + (Fg - Wg) <= M (1 + 2^-50)
//   t >= eps:             N + Enum >= eps M >= eps (m - Edn)
//   t <= cut:             N - Enum <= cut M <= cut (m + Edn)
// each tested with its right side raised by 2^-20 of itself (or lowered, for t >= eps), which
// covers the rounding of both sides, and the three-term sum with Slack of its terms more.
// Comparisons with a number that is not one come out false and so keep the lane.
// The range: every stored number and the ray's origin below 2^32 in magnitude, so that nothing
// overflows (no product exceeds 2^70) and the absolute error of any result that falls below
// the normal floats (at most 2^-150 each, grown by at most 2^70 on its way to a comparison)
// stays far under Floor = 2^-60. Lanes out of range are marked exact at build time; rays out
// of range pass to the exact test.
#include "scene/accel/leaf_packet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORV_X86 1
#endif

#include "scene/accel/box_tests.h"
#include "scene/accel/mesh_faces.h"
#include "scene/accel/wide_node.h"
#include "scene/scene_element.h"
#include "util/worker_threads.h"

namespace accel {

namespace {

constexpr float Slack = 0x1p-19f;
constexpr float Floor = 0x1p-60f;
constexpr float Up = 1 + 0x1p-20f;
constexpr float Down = 1 - 0x1p-20f;
constexpr double Range = 0x1p32;
// Bounds of |n|_1 / |n| and of |n| |d| and |d_i|, for vectors of length 1 within 10^-9.
constexpr float NormRatio = 1.75f;
constexpr float UnitRoom = 1.01f;
constexpr float Edn = UnitRoom * Slack;

const float Eps = floatBelow(SurfaceEpsilon);
// dn above this rules the face out: dn - Edn > -eps.
const float DnLimit = floatAbove(static_cast<double>(Edn) - SurfaceEpsilon);

// Leaves laid out per claim of a thread.
constexpr size_t LeafChunk = 2048;

bool nearlyUnit(const Vec3& v) { return std::fabs(lengthSquared(v) - 1) <= 1e-9; }

int portableFilter(const PacketRay& r, const LeafPacket& p, float cut) {
    if (!r.usable) {
        return p.lanes;
    }
    const float* d = r.direction;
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
        float pa[3];
        for (int i = 0; i < 3; ++i) {
            pa[i] = r.origin[i] - p.a[i][j];
        }
        const float aMax =
            std::fmax(std::fabs(p.a[0][j]), std::fmax(std::fabs(p.a[1][j]), std::fabs(p.a[2][j])));
        const float big = r.originMax + aMax;
        const float num = p.n[0][j] * pa[0] + p.n[1][j] * pa[1] + p.n[2][j] * pa[2];
        const float enm = NormRatio * Slack * big;
        if (num + enm < (Eps * (m - Edn)) * Down || num - enm > (cut * (m + Edn)) * Up) {
            continue;
        }
        const float spread = Slack * (5 * big + 2 * std::fabs(num));
        auto weight = [&](const float(*v)[PacketWidth], float& w) {
            w = (std::fabs(v[0][j]) + std::fabs(v[1][j]) + std::fabs(v[2][j])) * spread + Floor;
            const float x0 = pa[0] * v[0][j] + pa[1] * v[1][j] + pa[2] * v[2][j];
            const float x1 = d[0] * v[0][j] + d[1] * v[1][j] + d[2] * v[2][j];
            return m * x0 + num * x1;
        };
        float wb, wg;
        const float fb = weight(p.beta, wb);
        const float fg = weight(p.gamma, wg);
        const float whole = (m + Edn) * Up;
        if (fb + wb < 0 || fb - wb > whole || fg + wg < 0 || fg - wg > whole) {
            continue;
        }
        const float lhs = (fb - wb) + (fg - wg);
        const float rhs = whole + Slack * (std::fabs(fb) + std::fabs(fg) + wb + wg);
        if (lhs > rhs) {
            continue;
        }
        keep |= 1 << j;
    }
    return keep;
}

#ifdef ORV_X86

// The four lanes at once; compiled once for SSE2 and once more in AVX2's encoding. Faces the
// normal already rules out end the work early. One straight run of the conditions derived
// above, longer than a screen: split up, its registers would pass through memory.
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
        d[i] = _mm_set1_ps(r.direction[i]);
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
        pa[i] = _mm_sub_ps(_mm_set1_ps(r.origin[i]), a[i]);
    }
    const __m128 big = _mm_add_ps(_mm_set1_ps(r.originMax),
                                  _mm_max_ps(abs(a[0]), _mm_max_ps(abs(a[1]), abs(a[2]))));
    const __m128 m = _mm_xor_ps(dn, signBit);
    const __m128 edn = _mm_set1_ps(Edn);
    const __m128 num = dot(n, pa);
    const __m128 enm = _mm_mul_ps(_mm_set1_ps(NormRatio * Slack), big);
    const __m128 early =
        _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(Eps), _mm_sub_ps(m, edn)), _mm_set1_ps(Down));
    const __m128 late =
        _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(cut), _mm_add_ps(m, edn)), _mm_set1_ps(Up));
    __m128 reject = _mm_or_ps(_mm_cmplt_ps(_mm_add_ps(num, enm), early),
                              _mm_cmpgt_ps(_mm_sub_ps(num, enm), late));
    const __m128 spread = _mm_mul_ps(slack, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(5.0f), big),
                                                       _mm_mul_ps(_mm_set1_ps(2.0f), abs(num))));
    const __m128 floor = _mm_set1_ps(Floor);
    auto weight = [&](const float(*v)[PacketWidth], __m128& w) {
        __m128 vv[3];
        for (int i = 0; i < 3; ++i) {
            vv[i] = _mm_load_ps(v[i]);
        }
        w = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_add_ps(abs(vv[0]), abs(vv[1])), abs(vv[2])), spread), floor);
        return _mm_add_ps(_mm_mul_ps(m, dot(pa, vv)), _mm_mul_ps(num, dot(d, vv)));
    };
    __m128 wb, wg;
    const __m128 fb = weight(p.beta, wb);
    const __m128 fg = weight(p.gamma, wg);
    const __m128 zero = _mm_setzero_ps();
    const __m128 whole = _mm_mul_ps(_mm_add_ps(m, edn), _mm_set1_ps(Up));
    const __m128 betaLow = _mm_sub_ps(fb, wb);
    const __m128 gammaLow = _mm_sub_ps(fg, wg);
    reject = _mm_or_ps(reject, _mm_cmplt_ps(_mm_add_ps(fb, wb), zero));
    reject = _mm_or_ps(reject, _mm_cmpgt_ps(betaLow, whole));
    reject = _mm_or_ps(reject, _mm_cmplt_ps(_mm_add_ps(fg, wg), zero));
    reject = _mm_or_ps(reject, _mm_cmpgt_ps(gammaLow, whole));
    const __m128 rhs = _mm_add_ps(
        whole, _mm_mul_ps(slack, _mm_add_ps(_mm_add_ps(abs(fb), abs(fg)), _mm_add_ps(wb, wg))));
    reject = _mm_or_ps(reject, _mm_cmpgt_ps(_mm_add_ps(betaLow, gammaLow), rhs));
    const int rejected = _mm_movemask_ps(reject);
    return (p.lanes & p.exact) | (live & ~dropped & ~rejected);
}

int sse2Filter(const PacketRay& r, const LeafPacket& p, float cut) {
    return vectorFilter(r, p, cut);
}

__attribute__((target("avx2"))) int avx2Filter(const PacketRay& r, const LeafPacket& p, float cut) {
    return vectorFilter(r, p, cut);
}

#endif

// Starts on the node test's path: both read the same start-up choice.
SimdChoice<LeafFilter>& choice() {
#ifdef ORV_X86
    static SimdChoice<LeafFilter> c{avx2Filter, sse2Filter, portableFilter};
#else
    static SimdChoice<LeafFilter> c{portableFilter, portableFilter, portableFilter};
#endif
    return c;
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
        const TrimeshFace* faceObject = meshFace(*objects[k]);
        if (faceObject == nullptr) {
            other(k);
            continue;
        }
        const TriangleRecord record = faceRecord(*faceObject);
        if (record.axis >= TriangleRecord::Degenerate) {
            continue;
        }
        uint32_t index[3];
        const Vec3* corners = faceCorners(*faceObject, index);
        if (lane == PacketWidth || record.node != node || corners != vertices ||
            k - packetFirst > UINT8_MAX) {
            ++packets;
            lane = 0;
            node = record.node;
            vertices = corners;
            packetFirst = k;
        }
        face(k, record, corners, index, packets - 1, lane);
        ++lane;
    }
    return packets;
}

// Fills the packets of one leaf from firstPacket on and its other entries from firstOther on
// (None for none), and writes the leaf's index where it wants it.
void layOutLeaf(const std::vector<const Geometry*>& objects, const LeafPackets::Leaf& leaf,
                uint32_t firstPacket, uint32_t firstOther, std::vector<LeafPacket>& packets,
                std::vector<LeafPackets::Other>& others) {
    uint32_t otherAt = firstOther;
    const uint32_t packetCount = walkLeaf(
        objects, leaf.first, leaf.count,
        [&](uint32_t k, const TriangleRecord& record, const Vec3* corners, const uint32_t* index,
            uint32_t packet, int lane) {
            LeafPacket& p = packets[firstPacket + packet];
            if (lane == 0) {
                p.node = record.node;
                p.vertices = corners;
                p.first = k;
            }
            for (int c = 0; c < 3; ++c) {
                p.corner[c][lane] = index[c];
            }
            p.setLane(lane, record, k);
        },
        [&](uint32_t k) {
            LeafPackets::Other& o = others[otherAt++];
            const Bounds box = padded(objects[k]->worldBounds());
            for (int a = 0; a < 3; ++a) {
                o.lo[a] = box.min[a];
                o.hi[a] = box.max[a];
            }
            o.entry = k;
            o.last = false;
        });
    if (firstOther != LeafPackets::None) {
        others[otherAt - 1].last = true;
    }
    if (packetCount == 0 && firstOther != LeafPackets::None) {
        *leaf.packet = LeafPackets::OthersOnly | firstOther;
        return;
    }
    packets[firstPacket + std::max<uint32_t>(packetCount, 1) - 1].last = true;
    packets[firstPacket].other = firstOther;
    *leaf.packet = firstPacket;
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
    forEachChunkOnThreads(leaves.size(), LeafChunk, [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            uint32_t otherCount = 0;
            const uint32_t packetCount = walkLeaf(
                objects, leaves[i].first, leaves[i].count,
                [](uint32_t, const TriangleRecord&, const Vec3*, const uint32_t*, uint32_t, int) {},
                [&](uint32_t) { ++otherCount; });
            at[i] = {otherCount > 0 ? packetCount : std::max<uint32_t>(packetCount, 1), otherCount};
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
    if (packetTotal >= OthersOnly || otherTotal >= OthersOnly) {
        throw std::length_error("too many leaf entries");
    }
    packets.resize(packetTotal);
    others.resize(otherTotal);
    forEachChunkOnThreads(leaves.size(), LeafChunk, [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            layOutLeaf(objects, leaves[i], at[i].first, at[i].second, packets, others);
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
    const bool covered =
        inRange(r.a, Range) && nearlyUnit(r.unitNormal) && inRange(b, Range) && inRange(g, Range);
    if (!covered) {
        exact |= 1 << lane;
    }
}

LeafFilter leafFilter() { return choice().get(); }

LeafFilterPath leafFilterPath() { return choice().current(); }

void forceLeafFilterPath(LeafFilterPath path) { choice().force(path); }

}  // namespace accel
