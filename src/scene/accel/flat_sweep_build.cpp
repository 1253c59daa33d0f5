// Laying out a short list for the flat sweep.
#include "scene/accel/flat_sweep.h"
#include "scene/accel/mesh_faces.h"

namespace accel {

// Lays each boxed entry out twice, as exact doubles and as floats rounded outward, at the same
// block and lane, so that a bit of a sweep's result is an index into entries. Entry 10, for
// example, sits in block 1, lane 2.
FlatSweep::FlatSweep(const std::vector<const Geometry*>& objects, const ListEntries& list) {
    for (uint32_t position : list.unboxed) {
        unboxed.push_back({objects[position], position});
    }
    const size_t count = list.entries.size();
    boxes.resize((count + 7) / 8);
    nodes.resize((count + 7) / 8);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t position = list.entries[k].position;
        entries.push_back({objects[position], position});
        const Bounds box = padded(objects[position]->worldBounds());
        for (int a = 0; a < 3; ++a) {
            boxes[k / 8].lo[a][k % 8] = box.min[a];
            boxes[k / 8].hi[a][k % 8] = box.max[a];
            // Rounding down here and up for the upper side keeps the float box around the padded
            // one, so the coarser test loses no hit.
            nodes[k / 8].lo[a][k % 8] = floatBelow(box.min[a]);
            nodes[k / 8].hi[a][k % 8] = floatAbove(box.max[a]);
        }
        // A count marks the slot used; the node test leaves the others out.
        nodes[k / 8].count[k % 8] = 1;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full list. Five
    // entries give 31, none gives 0.
    mask = count >= 32 ? ~0u : (1u << count) - 1;
    bool faces = false;
    for (const ListedObject& e : entries) {
        faces = faces || meshFace(*e.object) != nullptr;
    }
    if (faces) {
        records.resize(count);
        for (size_t k = 0; k < count; ++k) {
            const TrimeshFace* face = meshFace(*entries[k].object);
            records[k] = face != nullptr ? faceRecord(*face) : TriangleRecord{};
        }
    }
}

}  // namespace accel
