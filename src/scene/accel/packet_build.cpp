// Building the hierarchy with packet leaves.
#include <algorithm>

#include "scene/accel/packet_hierarchy.h"
#include "scene/accel/sah_binning.h"

namespace accel {

PacketHierarchy::PacketHierarchy(const std::vector<const Geometry*>& objects, ListEntries list) {
    for (uint32_t position : list.unboxed) {
        unboxed.push_back({objects[position], position});
    }
    BinaryHierarchy binary = buildBinary(objects, std::move(list.entries), true);
    if (!binary.rootIsLeaf()) {
        nodes = collapse(binary.nodes);
    }
    std::vector<BinaryNode>().swap(binary.nodes);
    order = std::move(binary.order);
    leafObjects.resize(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        leafObjects[k] = objects[order[k]];
    }
    // The walk reads every leaf from its packets: a leaf's child index becomes its first
    // packet's.
    std::vector<LeafPackets::Leaf> leaves;
    if (nodes.empty()) {
        leaves.push_back({0, static_cast<uint32_t>(order.size()), &rootLeaf});
    }
    for (WideNode& node : nodes) {
        for (uint32_t k = 0; k < node.used(); ++k) {
            if (node.count[k] > 0) {
                leaves.push_back({node.child[k], node.count[k], &node.child[k]});
            }
        }
    }
    packets.build(leafObjects, std::move(leaves));
    chooseEarlyOther();
}

void PacketHierarchy::chooseEarlyOther() {
    earlyOther = nullptr;
    if (nodes.empty() || packets.empty()) {
        return;
    }
    const WideNode& root = nodes.front();
    FloatBox rootBox;
    for (int a = 0; a < 3; ++a) {
        rootBox.lo[a] = root.lo[a][0];
        rootBox.hi[a] = root.hi[a][0];
        for (uint32_t k = 1; k < root.used(); ++k) {
            rootBox.lo[a] = std::min(rootBox.lo[a], root.lo[a][k]);
            rootBox.hi[a] = std::max(rootBox.hi[a], root.hi[a][k]);
        }
    }
    // A box with half the root's surface area is met by about half the rays that meet the
    // root; below that, the mapping would more often be wasted than used.
    double widest = 0.5 * halfArea(rootBox);
    const Transform* meshNode = packets.packets.front().node;
    for (const LeafPackets::Other& other : packets.others) {
        const Transform* node = leafObjects[other.entry]->transform;
        const double area = halfArea(other.lo, other.hi);
        if (node != meshNode && area >= widest) {
            widest = area;
            earlyOther = node;
        }
    }
}

}  // namespace accel
