// Reading a scene file into a new scene.
#pragma once

#include <istream>
#include <memory>

#include "scene/scene.h"

/// Reads and builds the scene in the named file. On any failure prints one line (a parse
/// error on standard output, an unreadable file on standard error) and returns null.
std::unique_ptr<Scene> readSceneFile(const char* filename);
