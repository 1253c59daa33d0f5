// Camera orientation and primary rays.
#include "scene/camera.h"

#include <cmath>

void Camera::primaryRay(double x, double y, Ray& ray) const {
    // Since u and v span the whole image plane, the 0.5 offsets centre it on look: (0.5, 0.5)
    // gives look itself, (1, 0.5) gives look + u / 2.
    Vec3 d = (look + (x - 0.5) * u) + (y - 0.5) * v;
    d /= length(d);
    ray = Ray(eye, d);
}

void Camera::setOrientation(double qx, double qy, double qz, double qw) {
    orientation =
        Mat3({1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)},
             {2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)},
             {2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)});
    updateVectors();
}

// With up (0, 1, 0) and view (0, 0, -1), back is (0, 0, 1) and right (1, 0, 0), the identity. An
// up direction not perpendicular to the view shortens right and so narrows the image.
void Camera::setViewDirection(const Vec3& viewDir, const Vec3& upDir) {
    const Vec3 back = -viewDir;
    const Vec3 right = cross(upDir, back);
    orientation =
        Mat3({right.x, upDir.x, back.x}, {right.y, upDir.y, back.y}, {right.z, upDir.z, back.z});
    updateVectors();
}

void Camera::setFieldOfView(double degrees) {
    // The degree factor is 3.14159265359 / 180, slightly above pi / 180, as scenes expect.
    planeHeight = 2 * std::tan(degrees * 0.017453292519944444 * 0.5);
    updateVectors();
}

void Camera::setAspectRatio(double r) {
    aspectRatio = r;
    updateVectors();
}

// Must run after any change to orientation, planeHeight or aspectRatio, since primaryRay reads
// only the vectors derived here; eye enters none of them.
void Camera::updateVectors() {
    u = aspectRatio * (planeHeight * (orientation * Vec3(1, 0, 0)));
    v = planeHeight * (orientation * Vec3(0, 1, 0));
    look = orientation * Vec3(0, 0, -1);
}
