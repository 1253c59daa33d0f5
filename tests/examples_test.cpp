// Renders every scene of examples/ through the executable at a small size: each must load,
// show more than one colour, and differ from every other example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::runOrv;
using testing_support::RunResult;
using testing_support::shellQuote;

const std::string ExampleDir = std::string(ORV_SOURCE_DIR) + "/examples";

std::vector<std::string> exampleScenes() { return testing_support::listFiles(ExampleDir, ".ray"); }

// An unsigned number of the given byte count, little-endian like every number in a BMP file.
uint32_t littleEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    }
    return v;
}

// The pixels of a 24-bit BMP file as one RGB triple per entry, padding dropped; empty when
// the file is not such a picture.
std::vector<uint32_t> bmpPixels(const std::string& file) {
    std::vector<uint32_t> pixels;
    if (file.size() < 54 || file.compare(0, 2, "BM") != 0 || littleEndian(file, 28, 2) != 24) {
        return pixels;
    }
    const size_t offset = littleEndian(file, 10, 4);
    const size_t width = littleEndian(file, 18, 4);
    const size_t height = littleEndian(file, 22, 4);
    const size_t rowBytes = (width * 3 + 3) / 4 * 4;
    if (file.size() < offset + rowBytes * height) {
        return pixels;
    }
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            pixels.push_back(littleEndian(file, offset + y * rowBytes + x * 3, 3));
        }
    }
    return pixels;
}

TEST(ExamplesTest, EveryExampleRendersItsOwnPicture) {
    const std::vector<std::string> scenes = exampleScenes();
    ASSERT_GE(scenes.size(), 6u);
    const std::string out = makeTempDir();
    std::vector<std::vector<uint32_t>> pictures;
    for (const std::string& scene : scenes) {
        SCOPED_TRACE(scene);
        const std::string image = out + "/" + scene + ".bmp";
        // The scene name is relative: an argument that starts with a slash reads as an option.
        const RunResult r =
            runOrv("-w 48 -r 5 " + shellQuote(scene) + " " + shellQuote(image), ExampleDir);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        const std::vector<uint32_t> pixels = bmpPixels(readFile(image));
        ASSERT_FALSE(pixels.empty()) << "no picture written";
        const std::set<uint32_t> colours(pixels.begin(), pixels.end());
        EXPECT_GE(colours.size(), 16u) << "a picture of hardly any colours";
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_NE(pixels, pictures[i]) << "same picture as " << scenes[i];
        }
        pictures.push_back(pixels);
    }
}

}  // namespace
