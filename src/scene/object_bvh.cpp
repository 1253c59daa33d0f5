// Building and walking the object hierarchy.
#include "scene/object_bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include <emmintrin.h>

#include "scene/scene_element.h"
#include "util/worker_threads.h"

namespace {

constexpr uint32_t MaxLeafEntries = 4;
/// Below this depth splits follow the surface areas; deeper ones take the median, so no
/// path is longer than AreaSplitDepth + 32 binary levels. A wide node is at least one binary
/// level below its parent and leaves at most three siblings pending, which bounds the stack.
constexpr uint32_t AreaSplitDepth = 64;
constexpr int StackSize = 3 * (AreaSplitDepth + 32) + 4;

struct Entry {
    Bounds box;
    double centre[3];
    uint32_t position;
};

bool finiteBox(const Bounds& b) {
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(b.min[a]) || !std::isfinite(b.max[a])) {
            return false;
        }
    }
    return true;
}

// Pads a box well beyond rounding, so that no hit the object's own test reports can lie
// outside it.
Bounds padded(const Bounds& b) {
    Bounds p = b;
    for (int a = 0; a < 3; ++a) {
        const double scale = std::max(std::fabs(b.min[a]), std::fabs(b.max[a]));
        const double pad = SurfaceEpsilon + scale * 1e-9;
        p.min[a] -= pad;
        p.max[a] += pad;
    }
    return p;
}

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
inline int slabPair(const RaySlab& r, const double (*lo)[2], const double (*hi)[2],
                    double* tNear) {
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

// The same for the four boxes of a wide node.
inline int slabQuad(const RaySlab& r, const double (*lo)[4], const double (*hi)[4],
                    double* tNear) {
    __m128d near01 = _mm_setzero_pd();
    __m128d near23 = _mm_setzero_pd();
    __m128d far01 = _mm_set1_pd(1e308);
    __m128d far23 = far01;
    for (int a = 0; a < 3; ++a) {
        const __m128d o = _mm_set1_pd(r.origin[a]);
        const __m128d inv = _mm_set1_pd(r.inverse[a]);
        const __m128d t1a = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(lo[a]), o), inv);
        const __m128d t2a = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(hi[a]), o), inv);
        const __m128d t1b = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(lo[a] + 2), o), inv);
        const __m128d t2b = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(hi[a] + 2), o), inv);
        near01 = _mm_max_pd(_mm_min_pd(t2a, t1a), near01);
        far01 = _mm_min_pd(_mm_max_pd(t2a, t1a), far01);
        near23 = _mm_max_pd(_mm_min_pd(t2b, t1b), near23);
        far23 = _mm_min_pd(_mm_max_pd(t2b, t1b), far23);
    }
    _mm_storeu_pd(tNear, near01);
    _mm_storeu_pd(tNear + 2, near23);
    return _mm_movemask_pd(_mm_cmple_pd(near01, far01)) |
           (_mm_movemask_pd(_mm_cmple_pd(near23, far23)) << 2);
}

// A bound on t beyond which nothing can beat limit, allowing for the single-precision
// rounding of mesh-face parameters and for rounding in the box tests.
inline double searchLimit(double limit) { return limit + std::fabs(limit) * 1e-6 + SurfaceEpsilon; }

// Half the surface area of a box: the relative chance that a ray through its parent meets it.
double halfArea(const Bounds& b) {
    const double dx = b.max.x - b.min.x;
    const double dy = b.max.y - b.min.y;
    const double dz = b.max.z - b.min.z;
    return dx * dy + dy * dz + dz * dx;
}

constexpr int BinCount = 16;

inline Bounds enclosing(const Bounds& a, const Bounds& b) {
    return Bounds(Vec3(std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y),
                       std::min(a.min.z, b.min.z)),
                  Vec3(std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y),
                       std::max(a.max.z, b.max.z)));
}

// The bin of a centre; clamped before the conversion, which an infinite or not-a-number
// product (from coordinates near the limits of double) would not survive.
inline int binOf(double centre, double lo, double scale) {
    const double x = (centre - lo) * scale;
    if (!(x > 0)) {
        return 0;
    }
    return x >= BinCount ? BinCount - 1 : static_cast<int>(x);
}

// Splits entries [begin, end) in two and returns where the second part starts. The split
// keeps the summed surface area of the two parts' boxes, weighted by their counts, as small
// as binning the centres along the widest axis allows, so that a large object such as a floor ends
// up apart from the small ones instead of blowing up the boxes of its neighbours. Falls back
// to the median along the widest axis when no binned split separates the entries.
uint32_t splitEntries(std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                      const double* cmin, const double* cmax, int widestAxis, bool byArea) {
    double bestCost = std::numeric_limits<double>::infinity();
    int bestAxis = -1;
    int bestSplit = 0;
    // One pass over the entries bins their centres along all three axes.
    uint32_t binCounts[3][BinCount] = {};
    Bounds binBoxes[3][BinCount];
    double scales[3];
    const double inf = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        const double extent = cmax[a] - cmin[a];
        scales[a] = extent > 0 ? BinCount / extent : 0;
        for (int b = 0; b < BinCount; ++b) {
            binBoxes[a][b] = Bounds(Vec3(inf, inf, inf), Vec3(-inf, -inf, -inf));
        }
    }
    for (uint32_t i = begin; i < end && byArea; ++i) {
        const Entry& e = entries[i];
        for (int a = 0; a < 3; ++a) {
            const int b = binOf(e.centre[a], cmin[a], scales[a]);
            ++binCounts[a][b];
            binBoxes[a][b] = enclosing(binBoxes[a][b], e.box);
        }
    }
    for (int a = 0; a < 3 && byArea; ++a) {
        if (!(scales[a] > 0)) {
            continue;
        }
        const uint32_t* counts = binCounts[a];
        const Bounds* boxes = binBoxes[a];
        // Areas and counts of everything right of each split plane.
        double rightArea[BinCount] = {};
        uint32_t rightCount[BinCount] = {};
        Bounds grown;
        uint32_t seen = 0;
        for (int b = BinCount - 1; b > 0; --b) {
            if (counts[b] > 0) {
                grown = seen == 0 ? boxes[b] : enclosing(grown, boxes[b]);
                seen += counts[b];
            }
            rightArea[b] = seen > 0 ? halfArea(grown) : 0;
            rightCount[b] = seen;
        }
        seen = 0;
        for (int b = 0; b < BinCount - 1; ++b) {
            if (counts[b] > 0) {
                grown = seen == 0 ? boxes[b] : enclosing(grown, boxes[b]);
                seen += counts[b];
            }
            const uint32_t right = rightCount[b + 1];
            if (seen == 0 || right == 0) {
                continue;
            }
            const double cost = seen * halfArea(grown) + right * rightArea[b + 1];
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = a;
                bestSplit = b + 1;
            }
        }
    }
    if (bestAxis >= 0) {
        const double lo = cmin[bestAxis];
        const double scale = BinCount / (cmax[bestAxis] - cmin[bestAxis]);
        const auto middle = std::partition(
            entries.begin() + begin, entries.begin() + end, [&](const Entry& e) {
                return binOf(e.centre[bestAxis], lo, scale) < bestSplit;
            });
        const auto mid = static_cast<uint32_t>(middle - entries.begin());
        if (mid > begin && mid < end) {
            return mid;
        }
    }
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(entries.begin() + begin, entries.begin() + mid, entries.begin() + end,
                     [widestAxis](const Entry& x, const Entry& y) {
                         return x.centre[widestAxis] < y.centre[widestAxis];
                     });
    return mid;
}

// What one builder writes: binary nodes, leaf entries in walk order and their paired boxes.
struct BuildOutput {
    std::vector<ObjectBvh::BinaryNode> binary;
    std::vector<uint32_t> order;
    std::vector<ObjectBvh::BoxPair> leafBoxes;
    Bounds rootBox;
    bool rootLeaf = false;
    uint32_t rootFirst = 0;
    uint32_t rootCount = 0;
};

// A task fills one child slot of a node with the entries [begin, end); the task of depth 0
// makes the root instead.
struct BuildTask {
    uint32_t node;
    uint32_t slot;
    uint32_t begin, end;
    uint32_t depth;
};

// Splits the stack's tasks down to leaves. A task below deferBelow entries (and above a
// leaf's size) is handed back in deferred instead, when deferred is given.
void growHierarchy(std::vector<Entry>& entries, std::vector<BuildTask>& stack, BuildOutput& out,
                   uint32_t deferBelow, std::vector<BuildTask>* deferred) {
    while (!stack.empty()) {
        const BuildTask task = stack.back();
        stack.pop_back();
        Bounds box = entries[task.begin].box;
        double cmin[3], cmax[3];
        for (int a = 0; a < 3; ++a) {
            cmin[a] = cmax[a] = entries[task.begin].centre[a];
        }
        for (uint32_t i = task.begin; i < task.end; ++i) {
            box = enclosing(box, entries[i].box);
            for (int a = 0; a < 3; ++a) {
                cmin[a] = std::min(cmin[a], entries[i].centre[a]);
                cmax[a] = std::max(cmax[a], entries[i].centre[a]);
            }
        }
        const bool isRoot = task.depth == 0;
        if (isRoot) {
            out.rootBox = box;
        } else {
            ObjectBvh::BinaryNode& parent = out.binary[task.node];
            for (int a = 0; a < 3; ++a) {
                parent.lo[a][task.slot] = box.min[a];
                parent.hi[a][task.slot] = box.max[a];
            }
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis]) {
                axis = a;
            }
        }
        const uint32_t count = task.end - task.begin;
        if (count <= MaxLeafEntries || cmax[axis] == cmin[axis]) {
            // Leaf entries start at an even place so that their boxes pair up.
            if (out.order.size() % 2 != 0) {
                out.order.push_back(out.order.back());
            }
            const auto first = static_cast<uint32_t>(out.order.size());
            for (uint32_t i = task.begin; i < task.end; ++i) {
                out.order.push_back(entries[i].position);
            }
            if (isRoot) {
                out.rootLeaf = true;
                out.rootFirst = first;
                out.rootCount = count;
            } else {
                out.binary[task.node].child[task.slot] = first;
                out.binary[task.node].count[task.slot] = count;
            }
            out.leafBoxes.resize((out.order.size() + 1) / 2);
            for (uint32_t i = task.begin; i < task.end; ++i) {
                const uint32_t k = first + (i - task.begin);
                ObjectBvh::BoxPair& pair = out.leafBoxes[k / 2];
                for (int a = 0; a < 3; ++a) {
                    pair.lo[a][k % 2] = entries[i].box.min[a];
                    pair.hi[a][k % 2] = entries[i].box.max[a];
                }
            }
            continue;
        }
        if (deferred != nullptr && !isRoot && count < deferBelow) {
            deferred->push_back(task);
            continue;
        }
        const uint32_t mid = splitEntries(entries, task.begin, task.end, cmin, cmax, axis,
                                          task.depth < AreaSplitDepth);
        const auto inner = static_cast<uint32_t>(out.binary.size());
        out.binary.push_back(ObjectBvh::BinaryNode{});
        if (!isRoot) {
            out.binary[task.node].child[task.slot] = inner;
            out.binary[task.node].count[task.slot] = 0;
        }
        stack.push_back({inner, 1, mid, task.end, task.depth + 1});
        stack.push_back({inner, 0, task.begin, mid, task.depth + 1});
    }
}

}  // namespace

void ObjectBvh::build(const std::vector<const Geometry*>& objects) {
    nodes.clear();
    order.clear();
    leafObjects.clear();
    leafBoxes.clear();
    alwaysTested.clear();
    rootLeaf = false;
    std::vector<Entry> entries;
    entries.reserve(objects.size());
    for (uint32_t i = 0; i < objects.size(); ++i) {
        const Bounds& b = objects[i]->bounds;
        if (!finiteBox(b)) {
            alwaysTested.push_back(i);
            continue;
        }
        Entry e;
        e.box = padded(b);
        for (int a = 0; a < 3; ++a) {
            e.centre[a] = 0.5 * b.min[a] + 0.5 * b.max[a];  // no overflow near the limits
        }
        e.position = i;
        entries.push_back(e);
    }
    if (entries.empty()) {
        return;
    }
    // The first levels are split here; the subtrees below them, over disjoint stretches of
    // the entries, are built on several threads and then appended one after another.
    BuildOutput top;
    top.binary.reserve(64);
    std::vector<BuildTask> deferred;
    const uint32_t total = static_cast<uint32_t>(entries.size());
    const uint32_t deferBelow = std::max<uint32_t>(4096, total / 8);
    std::vector<BuildTask> stack{{0, 0, 0, total, 0}};
    // Small lists are not worth a thread.
    growHierarchy(entries, stack, top, deferBelow, total >= 4 * deferBelow ? &deferred : nullptr);
    if (top.rootLeaf) {
        rootLeaf = true;
        rootFirst = top.rootFirst;
        rootCount = top.rootCount;
    }
    rootBox = top.rootBox;

    std::vector<BuildOutput> parts(deferred.size());
    std::atomic<size_t> next{0};
    // Running out of memory on a worker must not end the program: the first failure is
    // carried over and raised here once every worker has stopped.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto worker = [&] {
        try {
            for (size_t k; (k = next.fetch_add(1)) < deferred.size();) {
                // The subtree hangs from slot 0 of a stand-in parent, node 0 of its own output.
                BuildOutput& part = parts[k];
                part.binary.push_back(BinaryNode{});
                BuildTask task = deferred[k];
                task.node = 0;
                task.slot = 0;
                std::vector<BuildTask> local{task};
                growHierarchy(entries, local, part, 0, nullptr);
            }
        } catch (...) {
            next = deferred.size();
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    runOnThreads(std::min<size_t>(deferred.size(), std::max(1u, std::thread::hardware_concurrency())),
                 worker);
    if (failure) {
        std::rethrow_exception(failure);
    }

    // Append each part, shifting its node and entry numbers, and hang it from its parent.
    std::vector<BinaryNode> binary = std::move(top.binary);
    order = std::move(top.order);
    leafBoxes = std::move(top.leafBoxes);
    for (size_t k = 0; k < parts.size(); ++k) {
        BuildOutput& part = parts[k];
        if (order.size() % 2 != 0) {
            order.push_back(order.back());
        }
        const auto nodeShift = static_cast<uint32_t>(binary.size()) - 1;  // stand-in dropped
        const auto entryShift = static_cast<uint32_t>(order.size());
        auto shifted = [&](uint32_t child, uint32_t count) {
            return count == 0 ? child + nodeShift : child + entryShift;
        };
        BinaryNode& parent = binary[deferred[k].node];
        const BinaryNode& standIn = part.binary[0];
        for (int a = 0; a < 3; ++a) {
            parent.lo[a][deferred[k].slot] = standIn.lo[a][0];
            parent.hi[a][deferred[k].slot] = standIn.hi[a][0];
        }
        parent.child[deferred[k].slot] = shifted(standIn.child[0], standIn.count[0]);
        parent.count[deferred[k].slot] = standIn.count[0];
        for (size_t n = 1; n < part.binary.size(); ++n) {
            BinaryNode node = part.binary[n];
            for (int c = 0; c < 2; ++c) {
                node.child[c] = shifted(node.child[c], node.count[c]);
            }
            binary.push_back(node);
        }
        order.insert(order.end(), part.order.begin(), part.order.end());
        leafBoxes.resize(entryShift / 2);
        leafBoxes.insert(leafBoxes.end(), part.leafBoxes.begin(), part.leafBoxes.end());
        part = BuildOutput{};
    }
    if (leafBoxes.size() * 2 < order.size()) {
        leafBoxes.resize((order.size() + 1) / 2);
    }
    if (!rootLeaf) {
        collapse(binary);
    }
    leafObjects.resize(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        leafObjects[k] = objects[order[k]];
    }
}

void ObjectBvh::collapse(const std::vector<BinaryNode>& binary) {
    // Each wide node takes the two children of a binary node and keeps opening its inner child
    // with the largest box until it has four, so the walk does half the steps of the binary one.
    nodes.clear();
    nodes.reserve(binary.size() / 2 + 1);
    struct Slot {
        double lo[3], hi[3];
        uint32_t child, count;
    };
    auto slotOf = [&](const BinaryNode& n, int k) {
        Slot s;
        for (int a = 0; a < 3; ++a) {
            s.lo[a] = n.lo[a][k];
            s.hi[a] = n.hi[a][k];
        }
        s.child = n.child[k];
        s.count = n.count[k];
        return s;
    };
    auto area = [](const Slot& s) {
        const double dx = s.hi[0] - s.lo[0], dy = s.hi[1] - s.lo[1], dz = s.hi[2] - s.lo[2];
        return dx * dy + dy * dz + dz * dx;
    };
    struct Task {
        uint32_t binaryNode;
        uint32_t wideNode;
    };
    std::vector<Task> stack;
    nodes.push_back(Node{});
    stack.push_back({0, 0});
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        Slot slots[4];
        int used = 2;
        slots[0] = slotOf(binary[task.binaryNode], 0);
        slots[1] = slotOf(binary[task.binaryNode], 1);
        while (used < 4) {
            int widest = -1;
            for (int k = 0; k < used; ++k) {
                if (slots[k].count == 0 && (widest < 0 || area(slots[k]) > area(slots[widest]))) {
                    widest = k;
                }
            }
            if (widest < 0) {
                break;
            }
            const BinaryNode& opened = binary[slots[widest].child];
            slots[widest] = slotOf(opened, 0);
            slots[used++] = slotOf(opened, 1);
        }
        for (int k = 0; k < 4; ++k) {
            // Unused slots get an empty box; the walk masks them out by count anyway.
            const Slot& s = slots[k < used ? k : 0];
            Node& node = nodes[task.wideNode];
            for (int a = 0; a < 3; ++a) {
                node.lo[a][k] = s.lo[a];
                node.hi[a][k] = s.hi[a];
            }
            node.child[k] = s.child;
            node.count[k] = s.count;
        }
        nodes[task.wideNode].used = static_cast<uint32_t>(used);
        for (int k = used - 1; k >= 0; --k) {
            if (slots[k].count == 0) {
                const auto wide = static_cast<uint32_t>(nodes.size());
                nodes.push_back(Node{});
                nodes[task.wideNode].child[k] = wide;
                stack.push_back({slots[k].child, wide});
            }
        }
    }
}

bool ObjectBvh::intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                          Intersection& hitRecord, double tMax) const {
    Intersection working;
    bool found = false;
    uint32_t bestPosition = 0;
    // Objects under the same node share one mapping of the ray. Two are kept, so that a
    // walk that goes back and forth between a mesh and a floor maps the ray once for each.
    // Slots are filled on first use only; the walk of most rays maps it once or twice.
    union MappedSlot {
        MappedSlot() {}
        LocalRay ray;
    } mapped[2];
    const Transform* mappedNode[2] = {nullptr, nullptr};
    int older = 0;
    // How far along the ray a box may start and still hold something nearer than the best
    // hit so far (or tMax); updated with every better hit.
    double cut = searchLimit(tMax);

    auto test = [&](const Geometry* g, uint32_t position) {
        const LocalRay* local;
        if (mappedNode[0] == g->transform) {
            local = &mapped[0].ray;
        } else if (mappedNode[1] == g->transform) {
            local = &mapped[1].ray;
        } else {
            new (&mapped[older].ray) LocalRay(LocalRay::map(*g->transform, ray));
            mappedNode[older] = g->transform;
            local = &mapped[older].ray;
            older ^= 1;
        }
        working.material.reset();
        if (!g->intersectLocal(*local, working)) {
            return;
        }
        // The plain loop keeps the earliest of equal hits, so ties go to the lower position.
        if (!found || working.t < hitRecord.t ||
            (working.t == hitRecord.t && position < bestPosition)) {
            hitRecord = working;
            bestPosition = position;
            found = true;
            cut = searchLimit(hitRecord.t < tMax ? hitRecord.t : tMax);
        }
    };

    for (uint32_t position : alwaysTested) {
        test(objects[position], position);
    }
    if (order.empty()) {
        return found && hitRecord.t <= tMax;
    }
    RaySlab r;
    for (int a = 0; a < 3; ++a) {
        r.origin[a] = ray.origin[a];
        r.inverse[a] = 1.0 / ray.direction[a];
    }
    // Tests the entries of a leaf, two boxes at a time, each against the best hit so far.
    auto testLeaf = [&](uint32_t first, uint32_t count) {
        for (uint32_t k = first; k < first + count; k += 2) {
            const BoxPair& pair = leafBoxes[k / 2];
            double tNear[2];
            int mask = slabPair(r, pair.lo, pair.hi, tNear);
            if (k + 1 >= first + count) {
                mask &= 1;
            }
            if ((mask & 1) && tNear[0] <= cut) {
                test(leafObjects[k], order[k]);
            }
            if ((mask & 2) && tNear[1] <= cut) {
                test(leafObjects[k + 1], order[k + 1]);
            }
        }
    };
    {
        const double lo[3] = {rootBox.min.x, rootBox.min.y, rootBox.min.z};
        const double hi[3] = {rootBox.max.x, rootBox.max.y, rootBox.max.z};
        double tNear, tFar;
        if (!slab(r, lo, hi, tNear, tFar) || !(tNear <= cut)) {
            return found && hitRecord.t <= tMax;
        }
    }
    if (rootLeaf) {
        testLeaf(rootFirst, rootCount);
        return found && hitRecord.t <= tMax;
    }

    struct Pending {
        uint32_t index;  ///< node, or first entry of a leaf
        uint32_t count;  ///< 0 for a node
        double tNear;
    };
    Pending stack[StackSize];
    int top = 0;
    stack[top++] = {0, 0, 0.0};
    while (top > 0) {
        const Pending p = stack[--top];
        if (!(p.tNear <= cut)) {
            continue;
        }
        if (p.count > 0) {
            testLeaf(p.index, p.count);
            continue;
        }
        const Node& node = nodes[p.index];
        double tNear[4];
        int mask = slabQuad(r, node.lo, node.hi, tNear) & ((1 << node.used) - 1);
        // Push the children worth a look farthest first, so the nearest is searched first.
        int hits[4];
        int n = 0;
        while (mask != 0) {
            const int k = __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            if (!(tNear[k] <= cut)) {
                continue;
            }
            int at = n++;
            while (at > 0 && tNear[hits[at - 1]] < tNear[k]) {
                hits[at] = hits[at - 1];
                --at;
            }
            hits[at] = k;
        }
        for (int i = 0; i < n; ++i) {
            const int k = hits[i];
            stack[top++] = {node.child[k], node.count[k], tNear[k]};
        }
    }
    return found && hitRecord.t <= tMax;
}
