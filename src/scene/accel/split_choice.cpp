// Choosing between an object split and a spatial split of a run of entries.
#include "scene/accel/split_choice.h"

#include <algorithm>

namespace accel {

namespace {

// An object split whose two boxes overlap by less than this share of the root's area is
// taken without looking for a spatial one: on meshes of even faces that skips nearly every
// search.
constexpr double SpatialOverlap = 1e-4;
// Runs shorter than this are split by their centres only: near the leaves a spatial split
// rarely pays for its search.
constexpr uint32_t SpatialMinimum = 64;
// Nor unless the object split's two boxes share at least this share of the run's extent
// along its axis: faces all much smaller than their run leave the boxes of an object split
// side by side, with little for a plane to gain.
constexpr double SpatialSpan = 0.25;

// The overlap of two boxes, by half area (0 when they are apart).
double overlapArea(const FloatBox& a, const FloatBox& b) {
    FloatBox o;
    for (int k = 0; k < 3; ++k) {
        o.lo[k] = std::max(a.lo[k], b.lo[k]);
        o.hi[k] = std::min(a.hi[k], b.hi[k]);
        if (!(o.lo[k] <= o.hi[k])) {
            return 0;
        }
    }
    return halfArea(o);
}

// Whether the object split leaves its two boxes overlapping enough for a plane to do better.
bool worthASpatialSplit(const ObjectSplit& object, const FloatBox& box,
                        const SpatialContext& spatial) {
    if (object.axis < 0) {
        return true;
    }
    const double overlap = overlapArea(object.left, object.right);
    if (overlap <= SpatialOverlap * spatial.rootArea) {
        return false;
    }
    const int a = object.axis;
    const double shared = static_cast<double>(std::min(object.left.hi[a], object.right.hi[a])) -
                          std::max(object.left.lo[a], object.right.lo[a]);
    return shared >= SpatialSpan * (static_cast<double>(box.hi[a]) - box.lo[a]);
}

}  // namespace

Split chooseSplit(const BuildTask& task, const FloatBox& box, const double* cmin,
                  const double* cmax, bool mayUseThreads, const SpatialContext& spatial) {
    Split split;
    split.object = findObjectSplit(*task.store, task.begin, task.end, cmin, cmax, mayUseThreads);
    split.cost = split.object.cost;
    if (spatial.faces == nullptr || task.budget == 0 || task.end - task.begin < SpatialMinimum ||
        !worthASpatialSplit(split.object, box, spatial)) {
        return split;
    }
    const SpatialSplit plane =
        findSpatialSplit(*task.store, task.begin, task.end, box, *spatial.faces, mayUseThreads);
    if (!(plane.cost < split.cost)) {
        return split;
    }
    // Either side holds at most every reference once; room for that is reserved, so the
    // sides are never copied while they grow (pages of a large block never written take no
    // memory).
    const size_t count = task.end - task.begin;
    auto left = std::make_shared<std::vector<Entry>>();
    auto right = std::make_shared<std::vector<Entry>>();
    left->reserve(count);
    right->reserve(count);
    applySpatialSplit(*task.store, task.begin, task.end, plane, *spatial.faces, *left, *right);
    if (left->empty() || right->empty() || left->size() + right->size() > count + task.budget) {
        return split;
    }
    split.cost = plane.cost;
    split.left = std::move(left);
    split.right = std::move(right);
    return split;
}

}  // namespace accel
