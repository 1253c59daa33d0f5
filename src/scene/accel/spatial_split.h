// Spatial splits: a face that straddles a split plane is referenced on both sides, each time
// with its box clipped to that side.
#pragma once

#include <cstdint>
#include <vector>

#include "math/vec.h"
#include "scene/accel/sah_binning.h"

class Geometry;

namespace accel {

/// A face as the clipping sees it: its corners in world space and how far beyond the face its
/// padded box reaches on any axis, so that a clipped box still holds every point the face's
/// own test can report.
struct WorldFace {
    Vec3 corner[3];
    double reach;
};

/// The faces of a list the build may split: an object is one when it is a mesh face whose
/// corners lie well inside the range of float.
class SplittableFaces {
public:
    explicit SplittableFaces(const std::vector<const Geometry*>& list) : objects(list) {}
    /// The face of the entry, or false for an object that is not to be clipped.
    bool face(const Entry& entry, WorldFace& face) const;

private:
    const std::vector<const Geometry*>& objects;
};

/// The box of what a reference to the face covers within the slab lo <= x[axis] <= hi: box
/// (the reference's box, rounded outward) cut down to the box of the part of the face within
/// the slab, grown by the face's reach. Every point of box within the reach of that part of
/// the face lies in it, so the boxes of the two sides of a plane together hold every point of
/// box within the reach of the face. False when nothing is left.
bool clipToSlab(const WorldFace& face, const FloatBox& box, int axis, double lo, double hi,
                FloatBox& clipped);

/// A split of a run of references at a plane across one axis.
struct SpatialSplit {
    double cost;  ///< as ObjectSplit's; infinity when none was found
    int axis;
    double plane;
};

/// The cheapest plane among those cutting box (the run's box) into equal slabs along each
/// axis, each straddling face counted on both sides with its clipped boxes. With
/// mayUseThreads a long run is binned on all cores (with the same result).
SpatialSplit findSpatialSplit(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                              const FloatBox& box, const SplittableFaces& faces,
                              bool mayUseThreads);

/// Hands entries [begin, end) to left and right by the split: entries wholly on one side, or
/// whose faces are, go there as they are; faces across the plane go to both sides, clipped;
/// other objects across it go by their centre.
void applySpatialSplit(const std::vector<Entry>& entries, uint32_t begin, uint32_t end,
                       const SpatialSplit& split, const SplittableFaces& faces,
                       std::vector<Entry>& left, std::vector<Entry>& right);

}  // namespace accel
