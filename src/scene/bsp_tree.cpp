// Building and walking the BSP tree.
#include "scene/bsp_tree.h"

#include <exception>
#include <system_error>
#include <algorithm>
#include <atomic>
#include <thread>

#include "scene/scene_element.h"

namespace {

// Subtrees above this depth are built on threads of their own.
constexpr uint16_t ParallelBuildDepth = 3;

// What every node of one build reads: the candidates and a contiguous copy of their boxes,
// so that the overlap tests stream through memory instead of visiting every object.
struct BuildContext {
    const std::vector<const Geometry*>& objects;
    std::vector<Bounds> boxes;
    uint16_t maxDepth;
    uint32_t leafSize;
};

// Positions (in candidate order) of the listed candidates whose box overlaps the cell.
std::vector<uint32_t> overlapping(const BuildContext& ctx, const std::vector<uint32_t>& list,
                                  const Bounds& cell) {
    size_t count = 0;
    for (uint32_t i : list) {
        count += ctx.boxes[i].intersects(cell) ? 1 : 0;
    }
    std::vector<uint32_t> result;
    result.reserve(count);
    for (uint32_t i : list) {
        if (ctx.boxes[i].intersects(cell)) {
            result.push_back(i);
        }
    }
    return result;
}

void buildNode(BspNode& node, std::vector<uint32_t> list, const BuildContext& ctx,
               uint16_t depth) {
    if (depth >= ctx.maxDepth || list.size() <= ctx.leafSize) {
        node.objects.reserve(list.size());
        for (uint32_t i : list) {
            node.objects.push_back(ctx.objects[i]);
        }
        node.buildPositions = std::move(list);
        return;
    }
    const int a = node.axis;
    const double extent = node.bounds.max[a] - node.bounds.min[a];
    const double half = extent * 0.5;
    const uint16_t childAxis = static_cast<uint16_t>((a + 1) % 3);

    node.left = std::make_unique<BspNode>();
    node.left->bounds = node.bounds;
    node.left->bounds.max[a] = node.bounds.min[a] + half;
    node.left->axis = childAxis;
    node.right = std::make_unique<BspNode>();
    node.right->bounds = node.bounds;
    node.right->bounds.min[a] = node.bounds.min[a] + half;
    node.right->bounds.max[a] = node.bounds.min[a] + extent;
    node.right->axis = childAxis;

    // Both halves are listed before either is split, so the parent's list can go first; only
    // leaves keep lists, since queries read nothing else.
    std::vector<uint32_t> leftList = overlapping(ctx, list, node.left->bounds);
    std::vector<uint32_t> rightList = overlapping(ctx, list, node.right->bounds);
    list.clear();
    list.shrink_to_fit();
    const uint16_t next = static_cast<uint16_t>(depth + 1);
    if (depth < ParallelBuildDepth && leftList.size() + rightList.size() > 10000) {
        // An exception (memory running out) cannot leave a thread: it is carried over and
        // raised here once both halves have stopped.
        std::exception_ptr failure;
        std::thread other;
        try {
            other = std::thread([&node, &rightList, &ctx, next, &failure] {
                try {
                    buildNode(*node.right, std::move(rightList), ctx, next);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: this one builds both halves.
            buildNode(*node.right, std::move(rightList), ctx, next);
        }
        try {
            buildNode(*node.left, std::move(leftList), ctx, next);
        } catch (...) {
            if (other.joinable()) {
                other.join();
            }
            throw;
        }
        if (other.joinable()) {
            other.join();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        buildNode(*node.left, std::move(leftList), ctx, next);
        buildNode(*node.right, std::move(rightList), ctx, next);
    }
}

void collectLeaves(BspNode& node, std::vector<BspNode*>& leaves) {
    if (!node.left) {
        leaves.push_back(&node);
        return;
    }
    collectLeaves(*node.left, leaves);
    collectLeaves(*node.right, leaves);
}

// Once every leaf is listed: marks the objects listed in more than one leaf.
void finishLeaves(BspNode& top, size_t candidateCount) {
    std::vector<BspNode*> leaves;
    collectLeaves(top, leaves);
    std::vector<uint32_t> listings(candidateCount, 0);
    for (const BspNode* leaf : leaves) {
        for (uint32_t i : leaf->buildPositions) {
            ++listings[i];
        }
    }
    for (BspNode* leaf : leaves) {
        leaf->shared.resize(leaf->buildPositions.size());
        for (size_t e = 0; e < leaf->buildPositions.size(); ++e) {
            leaf->shared[e] = listings[leaf->buildPositions[e]] > 1 ? 1 : 0;
        }
        leaf->buildPositions.clear();
        leaf->buildPositions.shrink_to_fit();
    }

}

// Builds below node from the objects its list holds.
void buildFrom(BspNode& node, const std::vector<const Geometry*>& candidates, bool checkBounded,
               uint16_t depth, uint16_t maxDepth, uint32_t leafSize) {
    BuildContext ctx{candidates, {}, maxDepth, leafSize};
    ctx.boxes.reserve(candidates.size());
    std::vector<uint32_t> list;
    list.reserve(candidates.size());
    for (uint32_t i = 0; i < candidates.size(); ++i) {
        ctx.boxes.push_back(candidates[i]->bounds);
        if ((!checkBounded || candidates[i]->hasLocalBounds()) &&
            candidates[i]->bounds.intersects(node.bounds)) {
            list.push_back(i);
        }
    }
    node.objects.clear();
    node.objects.shrink_to_fit();
    buildNode(node, std::move(list), ctx, depth);
    finishLeaves(node, candidates.size());
}

}  // namespace

void BspTree::build(const std::vector<const Geometry*>& objects, uint16_t depthLimit,
                    uint32_t leafLimit, const Bounds& box) {
    root.reset();
    searchObjects.clear();
    for (const Geometry* g : objects) {
        if (g->hasLocalBounds() && g->bounds.intersects(box)) {
            searchObjects.push_back(g);
        }
    }
    search.build(searchObjects);
    sourceObjects = &objects;
    maxDepth = depthLimit;
    leafSize = leafLimit;
    bounds = box;
    clipBounds = box;
    for (int a = 0; a < 3; ++a) {
        clipBounds.min[a] -= SurfaceEpsilon;
        clipBounds.max[a] += SurfaceEpsilon;
    }
    root = std::make_unique<BspNode>();
    root->bounds = bounds;
    root->axis = 0;
    buildFrom(*root, objects, true, 0, maxDepth, leafSize);
}

void BspNode::build(uint16_t depth, uint16_t maxDepth, uint32_t leafSize) {
    const std::vector<const Geometry*> listed = objects;
    buildFrom(*this, listed, false, depth, maxDepth, leafSize);
}

bool BspTree::intersect(const Ray& ray, Intersection& hitRecord, double, double tMax) const {
    // The walk accepts the first cell's nearest hit if it lies within that cell; as every
    // object is listed in each cell its box overlaps, that is the nearest hit of all objects
    // up to tMax, which the hierarchy finds directly.
    return search.intersect(searchObjects, ray, hitRecord, tMax);
}

bool BspNode::intersect(const Ray& ray, Intersection& hitRecord, double tMin, double tMax) const {
    HitCache cache;
    return intersect(ray, hitRecord, tMin, tMax, cache);
}

bool BspNode::intersect(const Ray& ray, Intersection& hitRecord, double tMin, double tMax,
                        HitCache& cache) const {
    const BspNode* node = this;
    while (node->left) {
        const int a = node->axis;
        const double split = node->left->bounds.max[a];
        const double p = ray.origin[a];
        const double d = ray.direction[a];
        if (p == split) {
            // An origin on the plane only ever sees the half it heads into; a ray running
            // along the plane stays in the upper half.
            node = d < 0 ? node->left.get() : node->right.get();
            continue;
        }
        const double tSplit = d == 0.0 ? -1.0 : (split - p) / d;
        const BspNode* nearChild = p < split ? node->left.get() : node->right.get();
        const BspNode* farChild = p < split ? node->right.get() : node->left.get();
        if (tSplit > tMax || tSplit < 0) {
            node = nearChild;
        } else if (tSplit < tMin) {
            node = farChild;
        } else {
            if (nearChild->intersect(ray, hitRecord, tMin, tSplit, cache)) {
                return true;
            }
            tMin = tSplit;
            node = farChild;
        }
    }

    Intersection working;
    bool found = false;
    // Objects under the same node share one mapping of the ray.
    LocalRay local;
    for (size_t k = 0; k < node->objects.size(); ++k) {
        if (cache.test(node->objects[k], node->shared[k] != 0, ray, local, working) &&
            (!found || working.t < hitRecord.t)) {
            hitRecord = working;
            found = true;
        }
    }
    return found && hitRecord.t <= tMax;
}
