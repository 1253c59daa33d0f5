// Asking the scene what the ray through one pixel of the picture hits, and where in the scene
// file that object was made.
#pragma once

#include <string>

#include "scene/intersection.h"
#include "scene/ray.h"
#include "scene/scene.h"

/// Which search answers the pick: the accelerated one or the plain loop over every object.
enum class PickSearch { Hierarchy, Loop };

/// What one pick found.
struct Pick {
    int pixelX = 0;
    int pixelY = 0;
    Ray ray;
    bool found = false;
    Intersection hit;
};

/// The ray the render's first sample of pixel (x, y) follows, x from the left and y from the
/// top of a width x height picture, and the nearest hit along it.
Pick pickPixel(const Scene& scene, int x, int y, int width, int height, PickSearch search);

/// The pick as one line without the file name:
/// "LINE:COLUMN: KIND at pixel (X, Y): material MATERIAL, distance T, point (x, y, z),
/// normal (x, y, z)", KIND being the directive's word ("trimesh, face N" or "polymesh, face N"
/// for a mesh face, N counting the mesh's triangles from 0) and MATERIAL the material's name, or
/// LINE:COLUMN of its inline definition, or "default"; numbers with four significant digits.
/// A miss is "pixel (X, Y): no object".
std::string pickText(const Pick& pick);

/// The line printed on standard output: the file name and a colon before a hit's text, so that
/// it reads as NAME:LINE:COLUMN like the located errors; a miss's text alone.
std::string pickLine(const std::string& fileName, const Pick& pick);
