// Tests of the pinhole camera: primary rays for the default, rotated and widened cameras.
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/assertions.h"
#include "support/printers.h"

namespace {

using testing_support::expectNear;

const double s45 = std::sqrt(0.5);

TEST(CameraTest, PrimaryRays) {
    struct Case {
        const char* name;
        std::function<void(Camera&)> setup;
        double x, y;
        Vec3 direction;
    };
    const auto none = [](Camera&) {};
    const Case cases[] = {
        {"default centre", none, 0.5, 0.5, {0, 0, -1}},
        {"default right edge", none, 1, 0.5, normalize({0.5, 0, -1})},
        {"default bottom-left corner", none, 0, 0, normalize({-0.5, -0.5, -1})},
        {"default top edge", none, 0.5, 1, normalize({0, 0.5, -1})},
        {"outside the image is not clamped", none, 2, 0.5, normalize({1.5, 0, -1})},
        {"field of view 90, top edge", [](Camera& c) { c.setFieldOfView(90); }, 0.5, 1,
         normalize({0, 1, -1})},
        {"field of view 90, right edge", [](Camera& c) { c.setFieldOfView(90); }, 1, 0.5,
         normalize({1, 0, -1})},
        {"aspect 2 widens only horizontally", [](Camera& c) { c.setAspectRatio(2); }, 1, 1,
         normalize({1, 0.5, -1})},
        {"identity quaternion", [](Camera& c) { c.setOrientation(0, 0, 0, 1); }, 1, 0.5,
         normalize({0.5, 0, -1})},
        // Half a turn about y: looking along +z, the right edge lies toward -x.
        {"half turn about y", [](Camera& c) { c.setOrientation(0, 1, 0, 0); }, 1, 0.5,
         normalize({-0.5, 0, 1})},
        // A quarter turn about y (counter-clockwise seen from +y) turns -z into -x.
        {"quarter turn about y", [](Camera& c) { c.setOrientation(0, s45, 0, s45); }, 0.5, 1,
         normalize({-1, 0.5, 0})},
        {"quarter turn about x looks down",
         [](Camera& c) { c.setOrientation(-s45, 0, 0, s45); },
         0.5,
         0.5,
         {0, -1, 0}},
        {"view direction reproducing the default",
         [](Camera& c) {
             c.setViewDirection({0, 0, -1}, {0, 1, 0});
         },
         1, 1, normalize({0.5, 0.5, -1})},
        {"looking along +x",
         [](Camera& c) {
             c.setViewDirection({1, 0, 0}, {0, 1, 0});
         },
         1, 0.5, normalize({1, 0, 0.5})},
        {"looking down with +z up",
         [](Camera& c) {
             c.setViewDirection({0, -1, 0}, {0, 0, 1});
         },
         1, 1, normalize({-0.5, -1, 0.5})},
        {"position moves the origin only",
         [](Camera& c) {
             c.setPosition({1, 2, 3});
         },
         1, 0.5, normalize({0.5, 0, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        c.setup(camera);
        Ray ray({9, 9, 9}, {9, 9, 9});
        camera.primaryRay(c.x, c.y, ray);
        expectNear(camera.eye, ray.origin, 0);
        expectNear(c.direction, ray.direction);
        EXPECT_NEAR(1.0, length(ray.direction), 1e-15);
    }
}

TEST(CameraTest, ImagePlaneVectors) {
    Camera camera;
    EXPECT_EQ(Vec3(1, 0, 0), camera.u);
    EXPECT_EQ(Vec3(0, 1, 0), camera.v);
    EXPECT_EQ(Vec3(0, 0, -1), camera.look);
    EXPECT_EQ(1.0, camera.getAspectRatio());

    camera.setAspectRatio(2);
    EXPECT_EQ(Vec3(2, 0, 0), camera.u);
    EXPECT_EQ(Vec3(0, 1, 0), camera.v);
    EXPECT_EQ(2.0, camera.getAspectRatio());

    camera.setPosition({5, 6, 7});
    EXPECT_EQ(Vec3(2, 0, 0), camera.u);
    EXPECT_EQ(Vec3(0, 0, -1), camera.look);
    EXPECT_EQ(Vec3(5, 6, 7), camera.eye);
}

TEST(CameraTest, FieldOfViewUsesTheSlightlyLargeDegreeFactor) {
    // The factor 3.14159265359 / 180 lies a little above pi / 180, so 90 degrees gives a
    // plane a hair higher than 2 (pi / 180 itself would give 2 to the last bit).
    Camera camera;
    camera.setFieldOfView(90);
    EXPECT_GT(camera.planeHeight, 2.0);
    EXPECT_NEAR(2.0, camera.planeHeight, 1e-11);
    EXPECT_EQ(camera.planeHeight, camera.v.y);
    camera.setFieldOfView(60);
    EXPECT_NEAR(2 * std::tan(std::acos(-1.0) / 6), camera.planeHeight, 1e-11);
}

TEST(CameraTest, UpDirectionIsNotOrthogonalised) {
    // Up at 45 degrees to the view: right = cross(view, up) has length sin 45, and v keeps its
    // component along the view direction, so the picture is sheared rather than corrected.
    Camera camera;
    camera.setAspectRatio(2);
    camera.setViewDirection({0, 0, -1}, {0, s45, -s45});
    EXPECT_NEAR(s45 * 2 * 1, length(camera.u), 1e-15);
    EXPECT_NEAR(-s45, camera.v.z, 1e-15);
    // Parallel up and view: u vanishes and a whole row shares one direction.
    camera.setViewDirection({0, 0, -1}, {0, 0, -1});
    EXPECT_EQ(0, lengthSquared(camera.u));
    Ray left, right;
    camera.primaryRay(0, 0.3, left);
    camera.primaryRay(1, 0.3, right);
    EXPECT_EQ(left.direction, right.direction);
}

TEST(CameraTest, QuaternionIsUsedUnnormalised) {
    // Twice the identity quaternion: every term with the scalar part also has a zero factor.
    Camera camera;
    camera.setOrientation(0, 0, 0, 2);
    EXPECT_EQ(Vec3(1, 0, 0), camera.u);
    // A zero quaternion gives the identity orientation.
    camera.setOrientation(0, 0, 0, 0);
    EXPECT_EQ(Vec3(0, 0, -1), camera.look);
    // (0, 0, 2, 0): rows scale by 1 - 2 * 4 = -7 on x and y.
    camera.setOrientation(0, 0, 2, 0);
    EXPECT_EQ(Vec3(-7, 0, 0), camera.u);
    EXPECT_EQ(Vec3(0, -7, 0), camera.v);
}

}  // namespace
