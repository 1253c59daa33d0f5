// Tests of the camera directive's text: a printed camera reads back to the very same camera,
// and the parameters of a file's camera are the numbers it wrote.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "parser/scene_loader.h"
#include "scene/camera_parameters.h"
#include "support/seed.h"

namespace {

std::unique_ptr<Scene> loadText(const std::string& directives) {
    std::istringstream in("ORV-raytracer 1.0\n" + directives + "\n");
    return parseScene(in);
}

// A double of random size and sign, some of them awkward: tiny, huge, negative zero, integers.
double randomNumber(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> kind(0, 9), exponent(-30, 30);
    switch (kind(random)) {
        case 0:
            return std::ldexp(unit(random), exponent(random) * 10);
        case 1:
            return std::round(unit(random) * 100);
        case 2:
            return -0.0;
        default:
            return unit(random) * std::pow(10.0, exponent(random) / 10);
    }
}

Vec3 randomDirection(std::mt19937_64& random) {
    for (;;) {
        const Vec3 v(randomNumber(random), randomNumber(random), randomNumber(random));
        if (length(v) > 1e-100 && std::isfinite(length(v))) {
            return v;
        }
    }
}

TEST(CameraDirectiveTest, PrintedCameraReadsBackBitIdentical) {
    const std::uint64_t seed = testing_support::testSeed(24);
    SCOPED_TRACE(testing_support::seedTrace(seed));
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> fov(1, 170), aspect(0.2, 5);
    for (int i = 0; i < 500; ++i) {
        CameraParameters p;
        p.position = Vec3(randomNumber(random), randomNumber(random), randomNumber(random));
        p.viewDir = randomDirection(random);
        p.upDir = randomDirection(random);
        p.fov = i % 3 == 0 ? std::round(fov(random)) : fov(random);
        p.aspectRatio = aspect(random);
        const std::string line = cameraDirective(p);
        SCOPED_TRACE(line);
        std::unique_ptr<Scene> scene = loadText(line);
        const Camera expected = cameraFrom(p);
        const Camera& read = scene->getCamera();
        ASSERT_TRUE(sameCamera(read, expected));
        EXPECT_EQ(read.eye, expected.eye);
        EXPECT_EQ(read.look, expected.look);
        EXPECT_EQ(read.u, expected.u);
        EXPECT_EQ(read.v, expected.v);
        // The file's fields come back as the same parameters.
        EXPECT_EQ(parametersOf(read, scene->cameraFields), p);
    }
}

TEST(CameraDirectiveTest, LineFormat) {
    CameraParameters p;
    p.position = Vec3(0, 1.5, -2e-7);
    p.viewDir = Vec3(0, -0.25, -1);
    p.upDir = Vec3(0, 1, 0);
    p.fov = 40;
    p.aspectRatio = 1e21;
    EXPECT_EQ(cameraDirective(p),
              "camera { position = (0, 1.5, -2e-07); viewdir = (0, -0.25, -1); updir = (0, 1, 0); "
              "fov = 40; aspectratio = 1e21; }");
}

TEST(CameraDirectiveTest, ParametersOfFileCameras) {
    struct Case {
        const char* name;
        const char* camera;
        bool exact;
    };
    const Case cases[] = {
        {"complete",
         "camera { position = (1, 2, 3); viewdir = (0, 0.3, -2); updir = (0, 4, 0); "
         "fov = 35; aspectratio = 1.5; }",
         true},
        {"fields in any order",
         "camera { fov = 35; updir = (0, 4, 0); aspectratio = 1.5; "
         "viewdir = (0, 0.3, -2); position = (1, 2, 3); }",
         true},
        {"split over two directives",
         "camera { position = (1, 2, 3); fov = 35; }\n"
         "camera { viewdir = (1, 0, -1); updir = (0, 1, 0); }",
         true},
        {"no camera", "", false},
        {"quaternion", "camera { quaternion = (0, 0.38268343, 0, 0.92387953); }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = loadText(c.camera);
        const CameraParameters p = parametersOf(scene->getCamera(), scene->cameraFields);
        if (c.exact) {
            // Exactly what the file wrote, so the printed line repeats the file's numbers.
            EXPECT_TRUE(sameCamera(cameraFrom(p), scene->getCamera()));
            EXPECT_EQ(p.position, Vec3(1, 2, 3));
            EXPECT_EQ(p.fov, 35);
        }
        // Derived or stated, the parameters aim every ray nearly as the file's camera does (a
        // quaternion of eight digits is a rotation only to about that many).
        const Camera again = cameraFrom(p);
        for (double x : {0.0, 0.5, 1.0}) {
            Ray a, b;
            again.primaryRay(x, 1 - x, a);
            scene->getCamera().primaryRay(x, 1 - x, b);
            EXPECT_NEAR(length(a.direction - b.direction), 0, 1e-8);
            EXPECT_EQ(a.origin, b.origin);
        }
    }
}

}  // namespace
