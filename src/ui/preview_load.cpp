// The scene reader's located error turned into the live preview's title text.
#include "ui/preview_load.h"

#include <algorithm>

#include "engine/parallel_render.h"
#include "parser/scene_loader.h"
#include "parser/scene_read_error.h"

std::unique_ptr<Scene> readSceneForPreview(const std::string& path, std::string& failure) {
    SceneReadError error;
    // renderThreadCount gives 0 on failure; the reader then still gets one thread.
    std::unique_ptr<Scene> scene =
        readSceneFile(path.c_str(), error, std::max(1, renderThreadCount()));
    if (!scene) {
        failure = error.hasPosition() ? std::to_string(error.line) + ":" +
                                            std::to_string(error.column) + ": " + error.message
                                      : error.message;
    }
    return scene;
}
