// Collapsing the binary hierarchy into the eight-wide one the walks use.
#include "scene/accel/binary_build.h"

namespace accel {

namespace {

// A child as a wide node's slot holds it.
struct Slot {
    FloatBox box;
    uint32_t child, count;
};

Slot slotOf(const BinaryNode& n, int k) {
    Slot s;
    for (int a = 0; a < 3; ++a) {
        s.box.lo[a] = n.lo[a][k];
        s.box.hi[a] = n.hi[a][k];
    }
    s.child = n.child[k];
    s.count = n.count[k];
    return s;
}

// The slots of the wide node that takes the place of a binary node; returns how many.
int gather(const std::vector<BinaryNode>& binary, uint32_t binaryNode, Slot* slots) {
    int used = 2;
    slots[0] = slotOf(binary[binaryNode], 0);
    slots[1] = slotOf(binary[binaryNode], 1);
    while (used < NodeWidth) {
        int widest = -1;
        for (int k = 0; k < used; ++k) {
            if (slots[k].count == 0 &&
                (widest < 0 || halfArea(slots[k].box) > halfArea(slots[widest].box))) {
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
    return used;
}

// How many wide nodes the binary hierarchy becomes.
size_t countWideNodes(const std::vector<BinaryNode>& binary) {
    size_t wideCount = 0;
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const uint32_t binaryNode = pending.back();
        pending.pop_back();
        Slot slots[NodeWidth];
        const int used = gather(binary, binaryNode, slots);
        ++wideCount;
        for (int k = 0; k < used; ++k) {
            if (slots[k].count == 0) {
                pending.push_back(slots[k].child);
            }
        }
    }
    return wideCount;
}

// Fills the wide node's slots; unused slots repeat the first box, with child and count 0 to
// mark them.
void fill(WideNode& node, const Slot* slots, int used) {
    for (int k = 0; k < NodeWidth; ++k) {
        const Slot& s = slots[k < used ? k : 0];
        for (int a = 0; a < 3; ++a) {
            node.lo[a][k] = s.box.lo[a];
            node.hi[a][k] = s.box.hi[a];
        }
        node.child[k] = k < used ? s.child : 0;
        node.count[k] = k < used ? s.count : 0;
    }
}

}  // namespace

std::vector<WideNode> collapse(const std::vector<BinaryNode>& binary) {
    // Counted first, so that the nodes are allocated once: growing them would hold two
    // copies at once, and the allocator keeps the old one's memory.
    std::vector<WideNode> nodes;
    nodes.reserve(countWideNodes(binary));
    struct Task {
        uint32_t binaryNode;
        uint32_t wideNode;
    };
    std::vector<Task> stack;
    nodes.push_back(WideNode{});
    stack.push_back({0, 0});
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        Slot slots[NodeWidth];
        const int used = gather(binary, task.binaryNode, slots);
        fill(nodes[task.wideNode], slots, used);
        for (int k = used - 1; k >= 0; --k) {
            if (slots[k].count == 0) {
                const auto wide = static_cast<uint32_t>(nodes.size());
                nodes.push_back(WideNode{});
                nodes[task.wideNode].child[k] = wide;
                stack.push_back({slots[k].child, wide});
            }
        }
    }
    return nodes;
}

}  // namespace accel
