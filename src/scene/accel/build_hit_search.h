// Making the search over a scene's bounded objects: the one place that picks the layout.
#pragma once

#include <memory>
#include <vector>

#include "scene/hit_search.h"

class Geometry;

namespace accel {

/// The search over the objects, laid out for them (see README.md here): a flat sweep for a
/// short list, otherwise a hierarchy with packet leaves when a mesh face is among the objects
/// with a finite box, or with box-pair leaves when none is. Built on all cores. A
/// HitSearchBuilder, for Scene::prepareScene.
std::unique_ptr<HitSearch> buildHitSearch(const std::vector<const Geometry*>& objects);

}  // namespace accel
