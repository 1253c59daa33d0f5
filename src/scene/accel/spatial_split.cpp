// Spatial splits: clipping a face to a slab, binning the clipped boxes and splitting a run of
// references at a plane.
#include "scene/accel/spatial_split.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "scene/accel/box_tests.h"
#include "scene/accel/mesh_faces.h"
#include "scene/accel/wide_node.h"
#include "scene/scene_element.h"
#include "scene/transform.h"
#include "util/worker_threads.h"

namespace accel {

namespace {

// Coordinates beyond this are not clipped: the clipped boxes must round to finite floats.
constexpr double ClipRange = 1e30;

// A convex polygon: a face cut by up to eight planes has at most eleven corners.
struct Polygon {
    Vec3 v[12];
    int n = 0;
};

// Keeps in out the part of p with x[axis] <= c (below) or >= c (not below). Points made on
// the plane get the plane's coordinate exactly; their others are rounded, far less than the
// reach the box is grown by afterwards.
void clipPlane(const Polygon& p, int axis, double c, bool below, Polygon& out) {
    out.n = 0;
    for (int i = 0; i < p.n; ++i) {
        const Vec3& a = p.v[i];
        const Vec3& b = p.v[i + 1 < p.n ? i + 1 : 0];
        const bool aIn = below ? a[axis] <= c : a[axis] >= c;
        const bool bIn = below ? b[axis] <= c : b[axis] >= c;
        if (aIn) {
            out.v[out.n++] = a;
        }
        if (aIn != bIn) {
            const double s = (c - a[axis]) / (b[axis] - a[axis]);
            Vec3 m = a + (b - a) * s;
            m[axis] = c;
            out.v[out.n++] = m;
        }
    }
}

// Cuts p down to x[axis] <= c or >= c, unless every corner is on that side already.
void cut(Polygon& p, int axis, double c, bool below) {
    bool inside = true;
    for (int i = 0; i < p.n && inside; ++i) {
        inside = below ? p.v[i][axis] <= c : p.v[i][axis] >= c;
    }
    if (!inside) {
        Polygon out;
        clipPlane(p, axis, c, below, out);
        p = out;
    }
}

// The face cut down to the part within its reach of box.
Polygon nearBox(const WorldFace& face, const FloatBox& box) {
    Polygon p;
    p.n = 3;
    for (int i = 0; i < 3; ++i) {
        p.v[i] = face.corner[i];
    }
    for (int a = 0; a < 3 && p.n > 0; ++a) {
        cut(p, a, box.lo[a] - face.reach, false);
        if (p.n > 0) {
            cut(p, a, box.hi[a] + face.reach, true);
        }
    }
    return p;
}

// The box of polygon p (the part of the face near box, cut to a slab) grown by the face's
// reach, within box; false when nothing is left.
bool boxOfPart(Polygon p, const WorldFace& face, const FloatBox& box, int axis, double lo,
               double hi, FloatBox& clipped) {
    if (p.n > 0 && lo > -std::numeric_limits<double>::infinity()) {
        cut(p, axis, lo, false);
    }
    if (p.n > 0 && hi < std::numeric_limits<double>::infinity()) {
        cut(p, axis, hi, true);
    }
    if (p.n == 0) {
        return false;
    }
    for (int a = 0; a < 3; ++a) {
        double pl = p.v[0][a], ph = p.v[0][a];
        for (int i = 1; i < p.n; ++i) {
            pl = std::min(pl, p.v[i][a]);
            ph = std::max(ph, p.v[i][a]);
        }
        clipped.lo[a] = std::max(box.lo[a], floatBelow(pl - face.reach));
        clipped.hi[a] = std::min(box.hi[a], floatAbove(ph + face.reach));
        if (!(clipped.lo[a] <= clipped.hi[a])) {
            return false;
        }
    }
    return true;
}

// The bin of a coordinate among count slabs from lo, clamped.
int slabOf(double x, double lo, double scale, int count) {
    const double s = (x - lo) * scale;
    if (!(s > 0)) {
        return 0;
    }
    return s >= count ? count - 1 : static_cast<int>(s);
}

constexpr int SpatialBins = 16;

FloatBox emptyBox() {
    const float inf = std::numeric_limits<float>::infinity();
    return FloatBox{{inf, inf, inf}, {-inf, -inf, -inf}};
}

// The extent of the face's corners across the axis.
void cornerRange(const WorldFace& f, int axis, double& lo, double& hi) {
    lo = std::min(f.corner[0][axis], std::min(f.corner[1][axis], f.corner[2][axis]));
    hi = std::max(f.corner[0][axis], std::max(f.corner[1][axis], f.corner[2][axis]));
}

Entry withBox(const Entry& e, const FloatBox& box) {
    Entry c = e;
    c.box = box;
    for (int a = 0; a < 3; ++a) {
        c.centre[a] = 0.5f * box.lo[a] + 0.5f * box.hi[a];
    }
    return c;
}

}  // namespace

bool SplittableFaces::face(const Entry& entry, WorldFace& face) const {
    const Geometry* g = objects[entry.position];
    const TrimeshFace* meshFaceOf = meshFace(*g);
    if (meshFaceOf == nullptr) {
        return false;
    }
    uint32_t index[3];
    const Vec3* vertices = faceCorners(*meshFaceOf, index);
    for (int i = 0; i < 3; ++i) {
        const Vec4 local(vertices[index[i]].x, vertices[index[i]].y, vertices[index[i]].z, 1.0);
        face.corner[i] = (g->transform->matrix * local).xyz();
        for (int a = 0; a < 3; ++a) {
            if (!(std::fabs(face.corner[i][a]) < ClipRange)) {
                return false;
            }
        }
    }
    // Twice the padding of padded(), from the box the entry was made from: a part left after
    // clipping may be far smaller than the face, the error of the face's test is not.
    const Bounds b = g->worldBounds();
    face.reach = 0;
    for (int a = 0; a < 3; ++a) {
        const double scale = std::max(std::fabs(b.min[a]), std::fabs(b.max[a]));
        if (!(scale < ClipRange)) {
            return false;
        }
        face.reach = std::max(face.reach, 2 * (SurfaceEpsilon + scale * 1e-9));
    }
    return true;
}

bool clipToSlab(const WorldFace& face, const FloatBox& box, int axis, double lo, double hi,
                FloatBox& clipped) {
    return boxOfPart(nearBox(face, box), face, box, axis, lo, hi, clipped);
}

namespace {

// References per slab along each axis: the box around their parts in it, how many start in
// it and how many end in it.
struct SpatialBinning {
    FloatBox boxes[3][SpatialBins];
    uint32_t entering[3][SpatialBins] = {};
    uint32_t leaving[3][SpatialBins] = {};

    SpatialBinning() {
        for (auto& axis : boxes) {
            for (FloatBox& b : axis) {
                b = emptyBox();
            }
        }
    }
    void add(const SpatialBinning& other) {
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < SpatialBins; ++b) {
                boxes[a][b] = enclosing(boxes[a][b], other.boxes[a][b]);
                entering[a][b] += other.entering[a][b];
                leaving[a][b] += other.leaving[a][b];
            }
        }
    }
};

// The slabs of the run's box along each axis; an axis whose slabs are not usable has a scale
// of zero.
struct Slabs {
    double lo[3];
    double extent[3];
    double scale[3];
    double plane(int axis, int k) const { return lo[axis] + extent[axis] * k / SpatialBins; }
};

void binReferences(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                   const Slabs& slabs, const SplittableFaces& faces, SpatialBinning& bins) {
    for (uint32_t i = begin; i < end; ++i) {
        const Entry& e = entries[i];
        WorldFace face;
        int known = 0;  // 1: face holds the entry's face, -1: it has none to clip
        Polygon near;
        for (int axis = 0; axis < 3; ++axis) {
            const double scale = slabs.scale[axis];
            if (!(scale > 0)) {
                continue;
            }
            const double lo = slabs.lo[axis];
            int first = slabOf(e.box.lo[axis], lo, scale, SpatialBins);
            int last = slabOf(e.box.hi[axis], lo, scale, SpatialBins);
            if (first != last && known == 0) {
                known = faces.face(e, face) ? 1 : -1;
                if (known > 0) {
                    near = nearBox(face, e.box);
                }
            }
            if (first == last || known < 0) {
                const int b =
                    first == last ? first : slabOf(e.centre[axis], lo, scale, SpatialBins);
                bins.boxes[axis][b] = enclosing(bins.boxes[axis][b], e.box);
                ++bins.entering[axis][b];
                ++bins.leaving[axis][b];
                continue;
            }
            // Only the slabs the corners reach; a face ending on a plane stays below it.
            double cl, ch;
            cornerRange(face, axis, cl, ch);
            first = std::max(first, slabOf(cl, lo, scale, SpatialBins));
            last = std::min(last, slabOf(ch, lo, scale, SpatialBins));
            if (last > first && ch <= slabs.plane(axis, last)) {
                --last;
            }
            int seenFirst = -1, seenLast = -1;
            for (int b = first; b <= last; ++b) {
                FloatBox part;
                const double sl =
                    b == first ? -std::numeric_limits<double>::infinity() : slabs.plane(axis, b);
                const double sh =
                    b == last ? std::numeric_limits<double>::infinity() : slabs.plane(axis, b + 1);
                if (boxOfPart(near, face, e.box, axis, sl, sh, part)) {
                    bins.boxes[axis][b] = enclosing(bins.boxes[axis][b], part);
                    seenFirst = seenFirst < 0 ? b : seenFirst;
                    seenLast = b;
                }
            }
            if (seenFirst < 0) {
                bins.boxes[axis][first] = enclosing(bins.boxes[axis][first], e.box);
                seenFirst = seenLast = first;
            }
            ++bins.entering[axis][seenFirst];
            ++bins.leaving[axis][seenLast];
        }
    }
}

// Runs of at least this many references are binned on several threads when allowed.
constexpr uint32_t ParallelSpatialBinning = 1u << 15;

}  // namespace

SpatialSplit findSpatialSplit(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                              const FloatBox& box, const SplittableFaces& faces,
                              bool mayUseThreads) {
    SpatialSplit best{std::numeric_limits<double>::infinity(), -1, 0};
    Slabs slabs;
    for (int axis = 0; axis < 3; ++axis) {
        slabs.lo[axis] = box.lo[axis];
        slabs.extent[axis] = static_cast<double>(box.hi[axis]) - box.lo[axis];
        const bool usable = slabs.extent[axis] > 0 && std::fabs(slabs.lo[axis]) < ClipRange &&
                            slabs.extent[axis] < ClipRange;
        slabs.scale[axis] = usable ? SpatialBins / slabs.extent[axis] : 0;
    }
    SpatialBinning bins;
    if (mayUseThreads && end - begin >= ParallelSpatialBinning) {
        // Chunks binned apart and summed give the bins of one pass, whatever the order.
        foldInChunks(begin, end, ParallelSpatialBinning / 4, bins,
                     [&](uint32_t from, uint32_t to, SpatialBinning& part) {
                         binReferences(entries, from, to, slabs, faces, part);
                     });
    } else {
        binReferences(entries, begin, end, slabs, faces, bins);
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (!(slabs.scale[axis] > 0)) {
            continue;
        }
        const FloatBox* boxes = bins.boxes[axis];
        // Boxes and counts of everything right of each plane.
        FloatBox rightBox[SpatialBins];
        uint32_t rightCount[SpatialBins] = {};
        FloatBox grown = emptyBox();
        uint32_t seen = 0;
        for (int b = SpatialBins - 1; b > 0; --b) {
            grown = enclosing(grown, boxes[b]);
            seen += bins.leaving[axis][b];
            rightBox[b] = grown;
            rightCount[b] = seen;
        }
        grown = emptyBox();
        seen = 0;
        for (int b = 0; b < SpatialBins - 1; ++b) {
            grown = enclosing(grown, boxes[b]);
            seen += bins.entering[axis][b];
            const uint32_t right = rightCount[b + 1];
            if (seen == 0 || right == 0) {
                continue;
            }
            const double cost = seen * halfArea(grown) + right * halfArea(rightBox[b + 1]);
            if (cost < best.cost) {
                best = SpatialSplit{cost, axis, slabs.plane(axis, b + 1)};
            }
        }
    }
    return best;
}

void applySpatialSplit(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                       const SpatialSplit& split, const SplittableFaces& faces,
                       std::vector<Entry>& left, std::vector<Entry>& right) {
    const int axis = split.axis;
    const double s = split.plane;
    for (uint32_t i = begin; i < end; ++i) {
        const Entry& e = entries[i];
        if (e.box.hi[axis] <= s) {
            left.push_back(e);
            continue;
        }
        if (e.box.lo[axis] >= s) {
            right.push_back(e);
            continue;
        }
        WorldFace face;
        if (!faces.face(e, face)) {
            (e.centre[axis] < s ? left : right).push_back(e);
            continue;
        }
        double cl, ch;
        cornerRange(face, axis, cl, ch);
        // A face on one side (or in the plane) keeps its whole box there.
        if (ch <= s) {
            left.push_back(e);
            continue;
        }
        if (cl >= s) {
            right.push_back(e);
            continue;
        }
        FloatBox below, above;
        const Polygon near = nearBox(face, e.box);
        const bool toLeft =
            boxOfPart(near, face, e.box, axis, -std::numeric_limits<double>::infinity(), s, below);
        const bool toRight =
            boxOfPart(near, face, e.box, axis, s, std::numeric_limits<double>::infinity(), above);
        if (!toLeft && !toRight) {
            (e.centre[axis] < s ? left : right).push_back(e);
            continue;
        }
        if (toLeft) {
            left.push_back(withBox(e, below));
        }
        if (toRight) {
            right.push_back(withBox(e, above));
        }
    }
}

}  // namespace accel
