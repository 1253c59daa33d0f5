// Choosing the layout of a list's search.
#include "scene/accel/build_hit_search.h"

#include "scene/accel/binary_build.h"
#include "scene/accel/box_pair_hierarchy.h"
#include "scene/accel/flat_sweep.h"
#include "scene/accel/mesh_faces.h"
#include "scene/accel/packet_hierarchy.h"

namespace accel {

namespace {

// Separates the boxed objects from the unboxed, then picks the layout by the number of boxed
// entries first and by their kind second, so a short list gets the flat sweep even when it holds
// mesh faces.
bool anyBoxedFace(const std::vector<const Geometry*>& objects, const ListEntries& list) {
    for (const Entry& e : list.entries) {
        if (meshFace(*objects[e.position]) != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::unique_ptr<HitSearch> buildHitSearch(const std::vector<const Geometry*>& objects) {
    ListEntries list = listEntries(objects);
    // Unboxed objects don't count here: 32 boxed ones still give a flat sweep, 33 a hierarchy.
    if (list.entries.size() <= FlatSweep::MaxEntries) {
        return std::make_unique<FlatSweep>(objects, list);
    }
    if (anyBoxedFace(objects, list)) {
        return std::make_unique<PacketHierarchy>(objects, std::move(list));
    }
    return std::make_unique<BoxPairHierarchy>(objects, std::move(list));
}

}  // namespace accel
