// Building and walking the BSP tree.
#include "scene/bsp_tree.h"

#include <thread>

#include "scene/scene_element.h"

namespace {

// Leaves with more objects than this get their own hierarchy; below it the plain loop wins.
constexpr size_t AcceleratedLeafSize = 8;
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
        if (node.objects.size() > AcceleratedLeafSize) {
            node.accelerator = std::make_unique<LeafBvh>();
            node.accelerator->build(node.objects);
        }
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
        std::thread other(buildNode, std::ref(*node.right), std::move(rightList), std::cref(ctx),
                          next);
        buildNode(*node.left, std::move(leftList), ctx, next);
        other.join();
    } else {
        buildNode(*node.left, std::move(leftList), ctx, next);
        buildNode(*node.right, std::move(rightList), ctx, next);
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
}

}  // namespace

void BspTree::build(const std::vector<const Geometry*>& objects, uint16_t depthLimit,
                    uint32_t leafLimit, const Bounds& box) {
    root.reset();
    sourceObjects = &objects;
    maxDepth = depthLimit;
    leafSize = leafLimit;
    bounds = box;
    root = std::make_unique<BspNode>();
    root->bounds = bounds;
    root->axis = 0;
    buildFrom(*root, objects, true, 0, maxDepth, leafSize);
}

void BspNode::build(uint16_t depth, uint16_t maxDepth, uint32_t leafSize) {
    const std::vector<const Geometry*> listed = objects;
    buildFrom(*this, listed, false, depth, maxDepth, leafSize);
}

bool BspNode::intersect(const Ray& ray, Intersection& hitRecord, double tMin, double tMax) const {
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
            if (nearChild->intersect(ray, hitRecord, tMin, tSplit)) {
                return true;
            }
            tMin = tSplit;
            node = farChild;
        }
    }

    if (node->accelerator) {
        return node->accelerator->intersect(node->objects, ray, hitRecord, tMax);
    }
    Intersection working;
    bool found = false;
    LocalRay local;
    for (const Geometry* g : node->objects) {
        // Objects under the same node share one mapping of the ray.
        if (local.node != g->transform) {
            local = LocalRay::map(*g->transform, ray);
        }
        working.material.reset();
        if (g->intersectLocal(local, working) && (!found || working.t < hitRecord.t)) {
            hitRecord = working;
            found = true;
        }
    }
    return found && hitRecord.t <= tMax;
}
