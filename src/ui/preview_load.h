// Reading the scene file again for the live preview, with where a failure is.
#pragma once

#include <memory>
#include <string>

#include "scene/scene.h"

/// Reads and prepares nothing but the scene in the file, printing what any load prints. On
/// failure returns null and sets failure to the text the view's title shows: "LINE:COLUMN:
/// message" when the error has a place in the file, the message alone otherwise.
std::unique_ptr<Scene> readSceneForPreview(const std::string& path, std::string& failure);
