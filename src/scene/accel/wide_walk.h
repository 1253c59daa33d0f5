// The walk over eight-wide nodes both hierarchy layouts share: nearest child first, the others
// kept on a stack until the best hit so far lies before them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/accel/binary_build.h"
#include "scene/accel/wide_node.h"

namespace accel {

/// A child waiting on the walk's stack: a node (count 0) or a leaf's entries.
struct PendingChild {
    uint32_t index;  ///< node, or first entry of a leaf
    uint32_t count;  ///< 0 for a node
    float tNear;
};

/// A wide node is at least one binary level below its parent and leaves at most seven siblings
/// pending, which bounds the stack.
constexpr int WalkStackSize = (NodeWidth - 1) * (AreaSplitDepth + 32) + NodeWidth;

/// The slots of mask (a bit each, at least one) as keys ordered farthest entry first, and how
/// many. A key is the entry parameter tNear[k] with its lowest bits replaced by the slot k
/// (keys[i] & 7), so that the keys order the slots by where the ray enters them (the
/// parameters are not negative, so their bits order as they do).
__attribute__((always_inline)) inline int keysFarthestFirst(int mask, const float* tNear,
                                                            uint32_t* keys) {
    int n = 0;
    for (; mask != 0; mask &= mask - 1) {
        const int k = __builtin_ctz(static_cast<unsigned>(mask));
        uint32_t bits;
        std::memcpy(&bits, &tNear[k], sizeof bits);
        const uint32_t key = (bits & ~7u) | static_cast<uint32_t>(k);
        int at = n++;
        while (at > 0 && keys[at - 1] < key) {
            keys[at] = keys[at - 1];
            --at;
        }
        keys[at] = key;
    }
    return n;
}

/// The children of node the ray met (a bit each in mask, two or more), ordered by where the
/// ray enters them (keysFarthestFirst): the nearest becomes the one at hand, the others go on
/// the stack farthest first.
__attribute__((always_inline)) inline void nearestFirst(const WideNode& node, int mask,
                                                        const float* tNear, PendingChild* stack,
                                                        int& top, PendingChild& atHand) {
    uint32_t keys[NodeWidth];
    const int n = keysFarthestFirst(mask, tNear, keys);
    for (int i = 0; i < n - 1; ++i) {
        const int k = static_cast<int>(keys[i] & 7u);
        stack[top++] = {node.child[k], node.count[k], tNear[k]};
    }
    const int nearest = static_cast<int>(keys[n - 1] & 7u);
    atHand = {node.child[nearest], node.count[nearest], tNear[nearest]};
}

/// Walks the nodes (root first) with the ray prepared for Nodes' test, handing each leaf the
/// ray reaches before the best hit to leaves.testLeaf(first, count) and each node's mask of
/// children met to leaves.metChildren(node, mask) before they are visited; nearest tells
/// where the best hit so far lies (nodeCut).
template <class Nodes, class Leaves, class Nearest>
__attribute__((always_inline)) inline void walkWideNodes(const std::vector<WideNode>& nodes,
                                                         const NodeRay& nodeRay,
                                                         const Nearest& nearest, Leaves& leaves) {
    PendingChild stack[WalkStackSize];
    int top = 0;
    // The node or leaf at hand: the nearest child of the last node, or the nearest pending.
    PendingChild atHand{0, 0, 0};
    for (;;) {
        if (atHand.count > 0) {
            leaves.testLeaf(atHand.index, atHand.count);
        } else {
            const WideNode& node = nodes[atHand.index];
            alignas(32) float tNear[NodeWidth];
            const int mask = Nodes::test(nodeRay, node, nearest.nodeCut(), tNear);
            leaves.metChildren(node, mask);
            if (mask != 0) {
                if ((mask & (mask - 1)) == 0) {
                    const int only = __builtin_ctz(static_cast<unsigned>(mask));
                    atHand = {node.child[only], node.count[only], tNear[only]};
                } else {
                    nearestFirst(node, mask, tNear, stack, top, atHand);
                }
                continue;
            }
        }
        // The nearest pending child whose box starts before the cut.
        for (;;) {
            if (top == 0) {
                return;
            }
            const PendingChild& p = stack[--top];
            if (p.tNear <= nearest.nodeCut()) {
                atHand = p;
                break;
            }
        }
    }
}

}  // namespace accel
