// Scene files of known shape for the tests that run the program, and reading picture sizes.
#pragma once

#include <string>
#include <utility>

#include "support/test_support.h"

namespace testing_support {

/// Writes wide.ray (camera aspect ratio 2) and square.ray (aspect ratio 1) into dir, each an
/// emissive sphere in front of the camera, and tells whether the program renders them.
inline bool writeTestScenes(const std::string& dir, std::string* why = nullptr) {
    const std::string body =
        "translate (0, 0, -3, sphere { material = { emissive = (1, 0.5, 0.25); }; })\n";
    writeFile(dir + "/wide.ray", "ORV-raytracer 1.0\ncamera { aspectratio = 2; }\n" + body);
    writeFile(dir + "/square.ray", "ORV-raytracer 1.0\ncamera { aspectratio = 1; }\n" + body);
    const RunResult probe = runOrv("-w 4 wide.ray probe.bmp", dir);
    const bool loads = fileExists(dir + "/probe.bmp");
    if (why && !loads) {
        *why = probe.out + probe.err;
    }
    return loads;
}

/// Width and height from a picture's header, or (-1, -1) when the file is too short.
inline std::pair<int, int> bmpSize(const std::string& path) {
    const std::string file = readFile(path);
    if (file.size() < 54) {
        return {-1, -1};
    }
    const auto at = [&file](size_t k) {
        return static_cast<int>(static_cast<unsigned char>(file[k]) |
                                static_cast<unsigned char>(file[k + 1]) << 8 |
                                static_cast<unsigned char>(file[k + 2]) << 16);
    };
    return {at(18), at(22)};
}

}  // namespace testing_support
