// Antialiasing (-a) and jitter (-j) in batch mode, through the program: where -a changes the
// picture, and that thread counts and runs give the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/cli_scenes.h"
#include "support/test_support.h"

namespace {

using testing_support::BmpPicture;
using testing_support::makeTempDir;
using testing_support::readBmp;
using testing_support::readFile;
using testing_support::runOrv;
using testing_support::writeFile;

// Regions of one colour each, whose neighbours all differ by more than the split threshold
// (0.3125) in some channel: black sky, an emissive disc (1, 0.5, 0.25), the floor lit by a
// directional light (0.1 + 0.75 N.L, about 0.72) and its shadow (0.1). Without specular
// terms and point lights nothing varies within a region.
const char* const FlatScene =
    "ORV-raytracer 1.0\n"
    "camera { aspectratio = 1; }\n"
    "directional_light { direction = (0.3, -1, -0.6); color = (1, 1, 1); }\n"
    "translate (0.4, 0.2, -4, sphere { material = { emissive = (1, 0.5, 0.25); }; })\n"
    "translate (0, -1, -4, rotate (1, 0, 0, -1.5707963, scale (5, square {\n"
    "    material = { ambient = (0.5, 0.5, 0.5); diffuse = (0.75, 0.75, 0.75); }; })))\n";

bool samePixel(const unsigned char* a, const unsigned char* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Whether two plain samples differ by more than the threshold of a whole pixel's quadrants,
// 4 x 0.078125 = 0.3125 of full scale, in some channel.
bool beyondThreshold(const unsigned char* a, const unsigned char* b) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(a[c] - b[c]) > 0.3125 * 255) {
            return true;
        }
    }
    return false;
}

TEST(BatchSamplingTest, AntialiasingChangesOnlyPixelsAtEdges) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/flat.ray", FlatScene);
    ASSERT_EQ(1, runOrv("-w 90 flat.ray plain.bmp", dir).status);
    ASSERT_EQ(1, runOrv("-a -w 90 flat.ray smooth.bmp", dir).status);
    const BmpPicture plain = readBmp(dir + "/plain.bmp");
    const BmpPicture smooth = readBmp(dir + "/smooth.bmp");
    ASSERT_EQ(90, plain.width);
    ASSERT_EQ(90, smooth.width);
    ASSERT_EQ(90, smooth.height);

    // A plain pixel is the sample at its lower-left corner, so the plain picture holds every
    // corner an antialiased pixel starts from; a pixel's square and its centre lie within its
    // neighbours' corners.
    int flat = 0, changed = 0;
    for (int j = 0; j < plain.height; ++j) {
        for (int i = 0; i < plain.width; ++i) {
            bool uniform = true, edge = false;
            for (int dj = -1; dj <= 1; ++dj) {
                for (int di = -1; di <= 1; ++di) {
                    const int x = i + di, y = j + dj;
                    if (x < 0 || y < 0 || x >= plain.width || y >= plain.height) {
                        continue;
                    }
                    uniform = uniform && samePixel(plain.at(x, y), plain.at(i, j));
                    edge = edge || beyondThreshold(plain.at(x, y), plain.at(i, j));
                }
            }
            const bool same = samePixel(plain.at(i, j), smooth.at(i, j));
            if (uniform) {
                ++flat;
                EXPECT_TRUE(same) << "flat pixel " << i << ", " << j << " changed";
            }
            if (!same) {
                ++changed;
                EXPECT_TRUE(edge) << "pixel " << i << ", " << j << " changed away from an edge";
            }
        }
    }
    EXPECT_GT(flat, plain.width * plain.height / 2) << "mostly flat regions";
    // The disc's outline, the shadow's edges and the horizon: a few hundred pixels.
    EXPECT_GT(changed, 2 * plain.width) << "antialiasing smoothed the edges";
}

TEST(BatchSamplingTest, SameBytesOnAnyThreadCountAndFromRunToRun) {
    const std::string examples = std::string(ORV_SOURCE_DIR) + "/examples";
    const std::string out = makeTempDir();
    struct Case {
        const char* name;
        const char* flags;
    };
    const Case cases[] = {
        {"antialiased", "-a"},
        {"jittered", "-j"},
        {"antialiased and jittered", "-a -j"},
    };
    for (const char* scene : {"showcase.ray", "glass.ray"}) {
        SCOPED_TRACE(scene);
        const std::string base = "-r 3 -w 64 " + std::string(scene) + " ";
        ASSERT_EQ(1, runOrv(base + out + "/plain.bmp", examples).status);
        const std::string plain = readFile(out + "/plain.bmp");
        ASSERT_GT(plain.size(), 54u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string first;
            for (const char* threads : {"ORV_THREADS=1", "ORV_THREADS=2", "-u ORV_THREADS"}) {
                SCOPED_TRACE(threads);
                const std::string file = out + "/picture.bmp";
                std::remove(file.c_str());
                const auto run =
                    runOrv(std::string(c.flags) + " " + base + file, examples, threads);
                EXPECT_EQ("", run.err);
                const std::string picture = readFile(file);
                ASSERT_GT(picture.size(), 54u);
                if (first.empty()) {
                    first = picture;
                    EXPECT_TRUE(picture != plain) << "the option changed nothing";
                } else {
                    EXPECT_TRUE(picture == first) << "the pictures differ";
                }
            }
        }
    }
}

}  // namespace
