// Scene files of known shape for the tests that run the program, and reading their pictures.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

/// The pixels of a 24-bit BMP file the program wrote.
struct BmpPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  ///< red, green, blue per pixel, bottom row first

    const unsigned char* at(int i, int j) const {
        return rgb.data() + 3 * (static_cast<size_t>(j) * width + i);
    }
};

/// Reads a picture written by the program; empty (width 0) when the file is not one.
inline BmpPicture readBmp(const std::string& path) {
    BmpPicture p;
    const std::string file = readFile(path);
    if (file.size() < 54 || file.compare(0, 2, "BM") != 0) {
        return p;
    }
    const auto word = [&file](size_t k) {
        return static_cast<int>(static_cast<unsigned char>(file[k]) |
                                static_cast<unsigned char>(file[k + 1]) << 8 |
                                static_cast<unsigned char>(file[k + 2]) << 16);
    };
    const int width = word(18), height = word(22);
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    if (file.size() < 54 + rowBytes * height) {
        return p;
    }
    p.width = width;
    p.height = height;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const size_t at = 54 + j * rowBytes + 3 * static_cast<size_t>(i);
            p.rgb.push_back(static_cast<unsigned char>(file[at + 2]));
            p.rgb.push_back(static_cast<unsigned char>(file[at + 1]));
            p.rgb.push_back(static_cast<unsigned char>(file[at]));
        }
    }
    return p;
}

}  // namespace testing_support
