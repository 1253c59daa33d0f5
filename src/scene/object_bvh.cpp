// Building and walking the object hierarchy.
#include "scene/object_bvh.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_element.h"

namespace {

constexpr uint32_t MaxLeafEntries = 4;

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

// The same test against a box kept as Bounds.
inline bool slab(const RaySlab& r, const Bounds& box, double& tNear, double& tFar) {
    const double lo[3] = {box.min.x, box.min.y, box.min.z};
    const double hi[3] = {box.max.x, box.max.y, box.max.z};
    return slab(r, lo, hi, tNear, tFar);
}

// A bound on t beyond which nothing can beat limit, allowing for the single-precision
// rounding of mesh-face parameters and for rounding in the box tests.
inline double searchLimit(double limit) { return limit + std::fabs(limit) * 1e-6 + SurfaceEpsilon; }

}  // namespace

void ObjectBvh::build(const std::vector<const Geometry*>& objects) {
    nodes.clear();
    order.clear();
    orderBoxes.clear();
    alwaysTested.clear();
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
            e.centre[a] = 0.5 * (b.min[a] + b.max[a]);
        }
        e.position = i;
        entries.push_back(e);
    }
    if (entries.empty()) {
        return;
    }
    nodes.reserve(2 * entries.size() / MaxLeafEntries + 1);

    struct Task {
        uint32_t node, begin, end;
    };
    std::vector<Task> stack;
    nodes.push_back(Node{});
    stack.push_back({0, 0, static_cast<uint32_t>(entries.size())});
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        Bounds box = entries[task.begin].box;
        double cmin[3], cmax[3];
        for (int a = 0; a < 3; ++a) {
            cmin[a] = cmax[a] = entries[task.begin].centre[a];
        }
        for (uint32_t i = task.begin; i < task.end; ++i) {
            for (int a = 0; a < 3; ++a) {
                box.min[a] = std::min(box.min[a], entries[i].box.min[a]);
                box.max[a] = std::max(box.max[a], entries[i].box.max[a]);
                cmin[a] = std::min(cmin[a], entries[i].centre[a]);
                cmax[a] = std::max(cmax[a], entries[i].centre[a]);
            }
        }
        Node& node = nodes[task.node];
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = box.min[a];
            node.hi[a] = box.max[a];
        }
        int axis = 0;
        for (int a = 1; a < 3; ++a) {
            if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis]) {
                axis = a;
            }
        }
        const uint32_t count = task.end - task.begin;
        if (count <= MaxLeafEntries || cmax[axis] == cmin[axis]) {
            node.first = static_cast<uint32_t>(order.size());
            node.count = count;
            for (uint32_t i = task.begin; i < task.end; ++i) {
                order.push_back(entries[i].position);
                orderBoxes.push_back(entries[i].box);
            }
            continue;
        }
        const uint32_t mid = task.begin + count / 2;
        std::nth_element(entries.begin() + task.begin, entries.begin() + mid,
                         entries.begin() + task.end, [axis](const Entry& x, const Entry& y) {
                             return x.centre[axis] < y.centre[axis];
                         });
        const uint32_t firstChild = static_cast<uint32_t>(nodes.size());
        nodes.push_back(Node{});
        nodes.push_back(Node{});
        // The first child directly follows its parent's slot pair; the parent records the second.
        nodes[task.node].first = firstChild + 1;
        nodes[task.node].count = 0;
        stack.push_back({firstChild + 1, mid, task.end});
        stack.push_back({firstChild, task.begin, mid});
    }
    // Inner nodes store the index of their second child; the first is that index minus one.
}

bool ObjectBvh::intersect(const std::vector<const Geometry*>& objects, const Ray& ray,
                          Intersection& hitRecord, double tMax) const {
    Intersection working;
    bool found = false;
    uint32_t bestPosition = 0;
    LocalRay local;

    auto test = [&](uint32_t position) {
        const Geometry* g = objects[position];
        // Objects under the same node share one mapping of the ray.
        if (local.node != g->transform) {
            local = LocalRay::map(*g->transform, ray);
        }
        working.material.reset();
        if (!g->intersectLocal(local, working)) {
            return;
        }
        // The plain loop keeps the earliest of equal hits, so ties go to the lower position.
        if (!found || working.t < hitRecord.t ||
            (working.t == hitRecord.t && position < bestPosition)) {
            hitRecord = working;
            bestPosition = position;
            found = true;
        }
    };

    for (uint32_t position : alwaysTested) {
        test(position);
    }
    if (!nodes.empty()) {
        RaySlab r;
        for (int a = 0; a < 3; ++a) {
            r.origin[a] = ray.origin[a];
            r.inverse[a] = 1.0 / ray.direction[a];
        }
        struct Pending {
            uint32_t node;
            double tNear;
        };
        Pending stack[64];
        int top = 0;
        double tNear, tFar;
        if (slab(r, nodes[0].lo, nodes[0].hi, tNear, tFar)) {
            stack[top++] = {0, tNear};
        }
        while (top > 0) {
            const Pending p = stack[--top];
            const double limit = searchLimit(found && hitRecord.t < tMax ? hitRecord.t : tMax);
            if (!(p.tNear <= limit)) {
                continue;
            }
            const Node& node = nodes[p.node];
            if (node.count > 0) {
                for (uint32_t k = node.first; k < node.first + node.count; ++k) {
                    // Each object's own box first: most objects of a node are missed.
                    double eNear, eFar;
                    const Bounds& box = orderBoxes[k];
                    if (slab(r, box, eNear, eFar) &&
                        eNear <= searchLimit(found && hitRecord.t < tMax ? hitRecord.t : tMax)) {
                        test(order[k]);
                    }
                }
                continue;
            }
            const uint32_t a = node.first - 1;
            const uint32_t b = node.first;
            double ta, tb, fa, fb;
            const bool hitA = slab(r, nodes[a].lo, nodes[a].hi, ta, fa);
            const bool hitB = slab(r, nodes[b].lo, nodes[b].hi, tb, fb);
            // Push the farther child first so the nearer one is searched first.
            if (hitA && hitB) {
                if (ta <= tb) {
                    stack[top++] = {b, tb};
                    stack[top++] = {a, ta};
                } else {
                    stack[top++] = {a, ta};
                    stack[top++] = {b, tb};
                }
            } else if (hitA) {
                stack[top++] = {a, ta};
            } else if (hitB) {
                stack[top++] = {b, tb};
            }
        }
    }
    return found && hitRecord.t <= tMax;
}
