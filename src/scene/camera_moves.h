// Moves of a navigated camera: pure functions from camera parameters to camera parameters.
#pragma once

#include "math/vec.h"
#include "scene/camera_parameters.h"

/// The camera's own axes worked out from its parameters: unit forward, right and up, the up
/// axis perpendicular to the view direction.
struct CameraFrame {
    Vec3 forward;
    Vec3 right;
    Vec3 up;
};
CameraFrame frameOf(const CameraParameters& camera);

/// v turned by angle (radians) about the unit axis, right-handed.
Vec3 rotated(const Vec3& v, const Vec3& axis, double angle);

/// Turns the camera about pivot: first by yaw about the camera's up axis, then by pitch about
/// its right axis (radians; positive yaw swings the camera to its right around the pivot,
/// positive pitch lifts it). The distance to the pivot and the pivot's place in the picture
/// stay; the view and up directions turn with it.
CameraParameters orbit(const CameraParameters& camera, const Vec3& pivot, double yaw, double pitch);

/// Moves the camera sideways in its own image plane, by right along its right axis and up
/// along its up axis; the view and up directions stay exactly as they are.
CameraParameters pan(const CameraParameters& camera, double right, double up);

/// Moves the camera along the line to pivot so that its distance to it becomes distance times
/// factor (factor > 0: below 1 toward the pivot, never reaching or passing it; above 1 away).
/// The directions stay.
CameraParameters dolly(const CameraParameters& camera, const Vec3& pivot, double factor);

/// Moves the camera by the given amounts along its forward, right and up axes.
CameraParameters fly(const CameraParameters& camera, double forward, double right, double up);

/// Turns the view in place: yaw about the camera's up axis (positive to the left), then pitch
/// about its right axis (positive up), radians. The position stays.
CameraParameters turn(const CameraParameters& camera, double yaw, double pitch);
