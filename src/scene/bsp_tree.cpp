// Building and walking the BSP tree.
#include "scene/bsp_tree.h"

#include "scene/scene_element.h"

namespace {

void fillCell(BspNode& node, const std::vector<const Geometry*>& candidates) {
    for (const Geometry* g : candidates) {
        if (g->hasLocalBounds() && g->bounds.intersects(node.bounds)) {
            node.objects.push_back(g);
        }
    }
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
    fillCell(*root, objects);
    root->build(0, maxDepth, leafSize);
}

void BspNode::build(uint16_t depth, uint16_t maxDepth, uint32_t leafSize) {
    if (depth >= maxDepth) {
        return;
    }
    if (objects.size() <= leafSize) {
        return;
    }
    const double extent = bounds.max[axis] - bounds.min[axis];
    const double half = extent * 0.5;
    const uint16_t childAxis = static_cast<uint16_t>((axis + 1) % 3);

    left = std::make_unique<BspNode>();
    left->bounds = bounds;
    left->bounds.max[axis] = bounds.min[axis] + half;
    left->axis = childAxis;
    fillCell(*left, objects);
    left->build(static_cast<uint16_t>(depth + 1), maxDepth, leafSize);

    right = std::make_unique<BspNode>();
    right->bounds = bounds;
    right->bounds.min[axis] = bounds.min[axis] + half;
    right->bounds.max[axis] = bounds.min[axis] + extent;
    right->axis = childAxis;
    fillCell(*right, objects);
    right->build(static_cast<uint16_t>(depth + 1), maxDepth, leafSize);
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

    Intersection working;
    bool found = false;
    for (const Geometry* g : node->objects) {
        working.material.reset();
        if (g->intersect(ray, working) && (!found || working.t < hitRecord.t)) {
            hitRecord = working;
            found = true;
        }
    }
    return found && hitRecord.t <= tMax;
}
