// Building the hierarchy with box-pair leaves.
#include "scene/accel/box_pair_hierarchy.h"
#include "util/worker_threads.h"

namespace accel {

// Builds a binary tree over the boxed objects, collapses it into eight-wide nodes, then lays the
// entries out in leaf order, so that one place k means the same object in order, leafObjects and
// leafBoxes. Unboxed objects are kept apart with their list positions.
BoxPairHierarchy::BoxPairHierarchy(const std::vector<const Geometry*>& objects, ListEntries list) {
    for (uint32_t position : list.unboxed) {
        unboxed.push_back({objects[position], position});
    }
    BinaryHierarchy binary = buildBinary(objects, std::move(list.entries), false);
    if (!binary.rootIsLeaf()) {
        nodes = collapse(binary.nodes);
    }
    // Swapping with an empty vector gives the memory back before the leaf arrays are allocated;
    // clear() would keep the capacity.
    std::vector<BinaryNode>().swap(binary.nodes);
    order = std::move(binary.order);
    const size_t count = order.size();
    leafObjects.resize(count);
    for (size_t k = 0; k < count; ++k) {
        leafObjects[k] = objects[order[k]];
    }
    // Rounded up: 5 entries take 3 pairs, and testLeaf masks out the last pair's second lane.
    leafBoxes.resize((count + 1) / 2);
    // On all cores, in stretches of an even length so that no pair is shared.
    constexpr size_t Chunk = 2048;
    forEachChunkOnThreads(count, Chunk, [&](size_t, size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            const Bounds box = padded(leafObjects[k]->worldBounds());
            for (int a = 0; a < 3; ++a) {
                leafBoxes[k / 2].lo[a][k % 2] = box.min[a];
                leafBoxes[k / 2].hi[a][k % 2] = box.max[a];
            }
        }
    });
}

}  // namespace accel
