// Tests of the navigation moves: what each keeps and what it never does.
#include "scene/camera_moves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

CameraParameters someCamera() {
    CameraParameters p;
    p.position = Vec3(1, 2, 6);
    p.viewDir = Vec3(-0.1, -0.3, -1);
    p.upDir = Vec3(0, 1, 0.1);
    p.fov = 40;
    p.aspectRatio = 1.5;
    return p;
}

// Where a world point appears in the camera's picture, in normalised image coordinates.
void imagePosition(const CameraParameters& p, const Vec3& point, double& x, double& y) {
    const Camera c = cameraFrom(p);
    const Vec3 d = point - c.eye;
    // Solve eye + s (look + (x - 0.5) u + (y - 0.5) v) = point for the plane coordinates.
    const Vec3 n = cross(c.u, c.v);
    const double s = dot(d, n) / dot(c.look, n);
    const Vec3 onPlane = d / s - c.look;
    x = 0.5 + dot(onPlane, c.u) / dot(c.u, c.u);
    y = 0.5 + dot(onPlane, c.v) / dot(c.v, c.v);
}

TEST(CameraMovesTest, OrbitKeepsTheDistanceAndThePivotsPlace) {
    const CameraParameters start = someCamera();
    const Vec3 pivot(0.4, 0.5, 1);
    double x0, y0;
    imagePosition(start, pivot, x0, y0);
    for (double yaw : {-2.0, -0.3, 0.0, 0.1, 1.0, 3.0}) {
        for (double pitch : {-1.2, 0.0, 0.05, 0.7}) {
            const CameraParameters moved = orbit(start, pivot, yaw, pitch);
            EXPECT_NEAR(length(moved.position - pivot), length(start.position - pivot), 1e-12);
            double x, y;
            imagePosition(moved, pivot, x, y);
            EXPECT_NEAR(x, x0, 1e-9);
            EXPECT_NEAR(y, y0, 1e-9);
        }
    }
    // Positive yaw swings the camera to its right, positive pitch lifts it.
    const CameraFrame frame = frameOf(start);
    EXPECT_GT(dot(orbit(start, pivot, 0.2, 0).position - start.position, frame.right), 0);
    EXPECT_GT(dot(orbit(start, pivot, 0, 0.2).position - start.position, frame.up), 0);
}

TEST(CameraMovesTest, PanKeepsTheDirectionsExactly) {
    const CameraParameters start = someCamera();
    for (double right : {-3.0, 0.0, 0.25}) {
        for (double up : {-1.0, 0.5}) {
            const CameraParameters moved = pan(start, right, up);
            EXPECT_EQ(moved.viewDir, start.viewDir);
            EXPECT_EQ(moved.upDir, start.upDir);
            // Sideways only: no part of the step along the view.
            EXPECT_NEAR(dot(moved.position - start.position, normalize(start.viewDir)), 0, 1e-12);
            EXPECT_NEAR(length(moved.position - start.position), std::hypot(right, up), 1e-12);
        }
    }
}

TEST(CameraMovesTest, DollyNeverPassesThePivot) {
    const Vec3 pivot(0.5, 0, -1);
    CameraParameters p = someCamera();
    const Vec3 side = p.position - pivot;
    double distance = length(side);
    for (int step = 0; step < 2000; ++step) {
        p = dolly(p, pivot, 0.8);
        const double now = length(p.position - pivot);
        ASSERT_LE(now, distance);
        // Still on the same side of the pivot.
        ASSERT_GT(dot(p.position - pivot, side), 0) << "step " << step;
        distance = now;
    }
    EXPECT_EQ(p.viewDir, someCamera().viewDir);
    // Away from the pivot the same way; a factor that is not positive does nothing.
    const CameraParameters away = dolly(someCamera(), pivot, 1.25);
    EXPECT_NEAR(length(away.position - pivot), 1.25 * length(side), 1e-12);
    EXPECT_EQ(dolly(someCamera(), pivot, 0).position, someCamera().position);
    EXPECT_EQ(dolly(someCamera(), pivot, -1).position, someCamera().position);
}

TEST(CameraMovesTest, FlyAndTurn) {
    const CameraParameters start = someCamera();
    const CameraFrame frame = frameOf(start);
    const CameraParameters ahead = fly(start, 2, 0, 0);
    EXPECT_NEAR(length(ahead.position - (start.position + 2 * frame.forward)), 0, 1e-12);
    EXPECT_EQ(ahead.viewDir, start.viewDir);
    const CameraParameters up = fly(start, 0, 0, -1);
    EXPECT_NEAR(length(up.position - (start.position - frame.up)), 0, 1e-12);

    // A yaw of a quarter turn to the left looks along the old left; the position stays.
    const CameraParameters left = turn(start, Pi / 2, 0);
    EXPECT_EQ(left.position, start.position);
    EXPECT_NEAR(length(normalize(left.viewDir) + frame.right), 0, 1e-12);
    const CameraParameters raised = turn(start, 0, 0.1);
    EXPECT_GT(dot(normalize(raised.viewDir), frame.up), 0);
    // The frame stays a right-handed orthonormal one however often it turns.
    CameraParameters p = start;
    for (int i = 0; i < 1000; ++i) {
        p = turn(p, 0.07, 0.05);
    }
    const CameraFrame f = frameOf(p);
    EXPECT_NEAR(dot(f.forward, f.up), 0, 1e-9);
    EXPECT_NEAR(length(f.right), 1, 1e-9);
}

}  // namespace
