// How the binary build splits one run of entries: by their centres, or at a plane with the
// faces across it referenced on both sides.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "scene/accel/sah_binning.h"
#include "scene/accel/spatial_split.h"

namespace accel {

/// The references a task splits live in a store shared with the tasks split from the same
/// run; a spatial split makes new stores for its two sides.
using EntryStore = std::shared_ptr<std::vector<Entry>>;

/// A task fills one child slot of a node with the entries [begin, end) of its store; the task
/// of depth 0 makes the root instead. budget is how many references spatial splits below it
/// may add.
struct BuildTask {
    uint32_t node;
    uint32_t slot;
    EntryStore store;
    uint32_t begin, end;
    uint32_t depth;
    uint32_t budget;
};

/// What the splits may use beyond the centres: the faces to clip (null for none) and the root
/// box's area, against which the overlap of an object split's two boxes is weighed.
struct SpatialContext {
    const SplittableFaces* faces = nullptr;
    double rootArea = 0;
};

/// Spatial splits may add up to this many references per entry of the list.
constexpr double SpatialBudget = 0.5;

/// The split of a task: by centres, or at a plane with the two sides' references in stores
/// of their own.
struct Split {
    double cost = std::numeric_limits<double>::infinity();
    ObjectSplit object{std::numeric_limits<double>::infinity(), -1, 0, {}, {}};
    EntryStore left, right;  ///< set for a spatial split
};

/// The cheaper of the best object split of the task (whose entries' boxes enclose box and
/// whose centres lie within cmin, cmax) and, where the object split's boxes overlap and the
/// budget allows, the best spatial split. With mayUseThreads a long run is binned on all cores.
Split chooseSplit(const BuildTask& task, const FloatBox& box, const double* cmin,
                  const double* cmax, bool mayUseThreads, const SpatialContext& spatial);

}  // namespace accel
