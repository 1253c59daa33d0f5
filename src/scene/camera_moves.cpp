// Orbit, pan, dolly, fly and turn on camera parameters.
#include "scene/camera_moves.h"

#include <cmath>

CameraFrame frameOf(const CameraParameters& camera) {
    CameraFrame frame;
    frame.forward = normalize(camera.viewDir);
    frame.right = normalize(cross(frame.forward, camera.upDir));
    frame.up = cross(frame.right, frame.forward);
    return frame;
}

Vec3 rotated(const Vec3& v, const Vec3& axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return c * v + s * cross(axis, v) + (1 - c) * dot(axis, v) * axis;
}

namespace {

// The camera's directions turned by yaw about its up axis and then pitch about its right axis,
// and the same turn applied to offset.
void turnAll(const CameraParameters& camera, double yaw, double pitch, CameraParameters& out,
             Vec3* offset) {
    const CameraFrame frame = frameOf(camera);
    out.viewDir = rotated(camera.viewDir, frame.up, yaw);
    out.upDir = rotated(camera.upDir, frame.up, yaw);
    const Vec3 right = rotated(frame.right, frame.up, yaw);
    out.viewDir = rotated(out.viewDir, right, pitch);
    out.upDir = rotated(out.upDir, right, pitch);
    if (offset != nullptr) {
        *offset = rotated(rotated(*offset, frame.up, yaw), right, pitch);
    }
}

}  // namespace

CameraParameters orbit(const CameraParameters& camera, const Vec3& pivot, double yaw,
                       double pitch) {
    CameraParameters out = camera;
    // The camera's offset from the pivot turns with the view, so that the pivot stays where it
    // is in the picture; turning the offset up about the right axis lowers the camera.
    Vec3 offset = camera.position - pivot;
    turnAll(camera, yaw, -pitch, out, &offset);
    out.position = pivot + offset;
    return out;
}

CameraParameters pan(const CameraParameters& camera, double right, double up) {
    const CameraFrame frame = frameOf(camera);
    CameraParameters out = camera;
    out.position = camera.position + right * frame.right + up * frame.up;
    return out;
}

CameraParameters dolly(const CameraParameters& camera, const Vec3& pivot, double factor) {
    CameraParameters out = camera;
    if (factor > 0 && std::isfinite(factor)) {
        out.position = pivot + factor * (camera.position - pivot);
    }
    return out;
}

CameraParameters fly(const CameraParameters& camera, double forward, double right, double up) {
    const CameraFrame frame = frameOf(camera);
    CameraParameters out = camera;
    out.position = camera.position + forward * frame.forward + right * frame.right + up * frame.up;
    return out;
}

CameraParameters turn(const CameraParameters& camera, double yaw, double pitch) {
    CameraParameters out = camera;
    turnAll(camera, yaw, pitch, out, nullptr);
    return out;
}
