// The scene reader's result turned into the live preview's title text.
#include "ui/preview_load.h"

#include "parser/scene_loader.h"

std::unique_ptr<Scene> readSceneForPreview(const std::string& path, std::string& failure) {
    std::unique_ptr<Scene> scene = readSceneFile(path.c_str());
    if (!scene) {
        failure = "The scene file could not be read";
    }
    return scene;
}
