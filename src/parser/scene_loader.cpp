// Reading a scene file into a new scene.
#include "parser/scene_loader.h"

#include <fstream>
#include <iostream>

std::unique_ptr<Scene> readSceneFile(const char* filename) {
    std::ifstream in(filename);
    if (!in) {
        std::cerr << "Error: couldn't read scene file " << filename << std::endl;
        return nullptr;
    }
    return nullptr;
}
