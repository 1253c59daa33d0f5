// Collapsing the binary hierarchy into the eight-wide one the walk uses.
#include "scene/accel/object_bvh.h"
#include "scene/accel/wide_node.h"

using accel::NodeWidth;
using accel::WideNode;

void ObjectBvh::collapse(const std::vector<BinaryNode>& binary) {
    // Each wide node takes the two children of a binary node and keeps opening its inner child
    // with the largest box until it has eight, so the walk does a third of the steps of the
    // binary one.
    nodes.clear();
    struct Slot {
        float lo[3], hi[3];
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
        const double dx = static_cast<double>(s.hi[0]) - s.lo[0];
        const double dy = static_cast<double>(s.hi[1]) - s.lo[1];
        const double dz = static_cast<double>(s.hi[2]) - s.lo[2];
        return dx * dy + dy * dz + dz * dx;
    };
    // The slots of the wide node that takes the place of a binary node; returns how many.
    auto gather = [&](uint32_t binaryNode, Slot* slots) {
        int used = 2;
        slots[0] = slotOf(binary[binaryNode], 0);
        slots[1] = slotOf(binary[binaryNode], 1);
        while (used < NodeWidth) {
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
        return used;
    };
    // Counted first, so that the nodes are allocated once: growing them would hold two
    // copies at once, and the allocator keeps the old one's memory.
    size_t wideCount = 0;
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const uint32_t binaryNode = pending.back();
        pending.pop_back();
        Slot slots[NodeWidth];
        const int used = gather(binaryNode, slots);
        ++wideCount;
        for (int k = 0; k < used; ++k) {
            if (slots[k].count == 0) {
                pending.push_back(slots[k].child);
            }
        }
    }
    nodes.reserve(wideCount);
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
        const int used = gather(task.binaryNode, slots);
        for (int k = 0; k < NodeWidth; ++k) {
            // Unused slots repeat the first box, with child and count 0 to mark them.
            const Slot& s = slots[k < used ? k : 0];
            WideNode& node = nodes[task.wideNode];
            for (int a = 0; a < 3; ++a) {
                node.lo[a][k] = s.lo[a];
                node.hi[a][k] = s.hi[a];
            }
            node.child[k] = k < used ? s.child : 0;
            node.count[k] = k < used ? s.count : 0;
        }
        for (int k = used - 1; k >= 0; --k) {
            if (slots[k].count == 0) {
                const auto wide = static_cast<uint32_t>(nodes.size());
                nodes.push_back(WideNode{});
                nodes[task.wideNode].child[k] = wide;
                stack.push_back({slots[k].child, wide});
            }
        }
    }
}
