// Benchmark scenes built in code: a grid of spheres and a bumpy closed mesh, each on a floor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scene/ray.h"
#include "scene/scene.h"

namespace bench {

/// N x N spheres of radius 0.6 to 1 on a square floor, every fifth one a mirror, lit by one
/// point light; the camera looks down on the whole grid. Not yet prepared.
std::unique_ptr<Scene> sphereGrid(int n);

/// A closed, bumpy sphere-like mesh of exactly `faces` triangles (10 000, 100 000 or
/// 1 000 000) with generated normals, on a floor 200 units wide. Not yet prepared.
std::unique_ptr<Scene> blobMesh(int faces);

/// The primary rays of a render `width` pixels wide: one per pixel at its lower-left corner.
std::vector<Ray> primaryRays(const Scene& scene, int width);

/// For every ray of `rays` that hits, a shadow ray toward the scene's first point light.
std::vector<Ray> shadowRays(const Scene& scene, const std::vector<Ray>& rays);

/// The faces of the blob as a trimesh directive, for the parser benchmarks.
std::string blobMeshText(int faces);

}  // namespace bench
