// The camera as a scene file states it, and the one conversion from those numbers to a camera.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "math/vec.h"
#include "scene/camera.h"

/// The fields of one camera directive, as read: each one only when the directive has it. The
/// view and up directions are kept as written, not yet divided by their lengths.
struct CameraFields {
    std::optional<Vec3> position;
    /// In the order of the file's tuple, the scalar part last.
    std::optional<std::array<double, 4>> quaternion;
    /// Vertical field of view in degrees.
    std::optional<double> fov;
    std::optional<double> aspectRatio;
    /// Used only as a pair: when one of the two is missing, both are ignored.
    std::optional<Vec3> viewDir;
    std::optional<Vec3> upDir;

    /// Each field other has replaces this one's.
    void mergeFrom(const CameraFields& other);
};

/// Applies the fields to the camera in the fixed order of a camera directive: position,
/// quaternion, field of view, aspect ratio, then the view and up directions (each divided by
/// its length), whatever order the file wrote them in. Both directions must have a length.
void applyCameraFields(Camera& camera, const CameraFields& fields);

/// A complete camera in the terms of the scene language. Navigation keeps the camera as these
/// numbers, never as the basis derived from them: the camera they give is the one a file with
/// cameraDirective(parameters) in it reads.
struct CameraParameters {
    Vec3 position;
    Vec3 viewDir{0, 0, -1};
    Vec3 upDir{0, 1, 0};
    double fov = 0;
    double aspectRatio = 1;
};

bool operator==(const CameraParameters& a, const CameraParameters& b);
inline bool operator!=(const CameraParameters& a, const CameraParameters& b) { return !(a == b); }

CameraFields fieldsOf(const CameraParameters& parameters);
/// The camera a file's directive with exactly these numbers sets up, from the default camera.
Camera cameraFrom(const CameraParameters& parameters);

/// Parameters for a camera that a file set up with the given fields (several directives'
/// fields merged). Where they are complete and reproduce the camera exactly, they are those
/// fields unchanged; otherwise they are derived from the camera's basis (position, the
/// direction of look, the up axis, the field of view of its plane height).
CameraParameters parametersOf(const Camera& camera, const CameraFields& given);

/// Whether two cameras send every primary ray the same way: the same fields, bit for bit.
bool sameCamera(const Camera& a, const Camera& b);

/// One camera directive that reads back to exactly these parameters:
/// "camera { position = (x, y, z); viewdir = (x, y, z); updir = (x, y, z); fov = f;
/// aspectratio = a; }", every number with the fewest digits that read back to the same double.
std::string cameraDirective(const CameraParameters& parameters);

/// The shortest text of a finite double that reads back to it, as the scene language writes
/// numbers (no '+' in an exponent).
std::string numberText(double value);
