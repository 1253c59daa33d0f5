// Camera directive fields, their application to a camera, and their text.
#include "scene/camera_parameters.h"

#include <charconv>
#include <cmath>

// Carries camera settings between a scene file's optional fields, a complete set of parameters and
// the camera used for rendering. Fields from several directives are merged, then applied to a
// camera through one shared routine. Going back, the parameters are proposed from the given fields
// and kept only if rebuilding through that same routine reproduces the camera. Text output writes
// the parameters as one directive, so both directions depend on the routine staying the only
// conversion.
void CameraFields::mergeFrom(const CameraFields& other) {
    if (other.position) {
        position = other.position;
    }
    if (other.quaternion) {
        quaternion = other.quaternion;
    }
    if (other.fov) {
        fov = other.fov;
    }
    if (other.aspectRatio) {
        aspectRatio = other.aspectRatio;
    }
    // A lone direction in the later directive changes nothing, so a pair merged earlier survives
    // whole and is never mixed with half of another.
    if (other.viewDir && other.upDir) {
        viewDir = other.viewDir;
        upDir = other.upDir;
    }
}

void applyCameraFields(Camera& camera, const CameraFields& fields) {
    if (fields.position) {
        camera.setPosition(*fields.position);
    }
    if (fields.quaternion) {
        const std::array<double, 4>& q = *fields.quaternion;
        camera.setOrientation(q[0], q[1], q[2], q[3]);
    }
    if (fields.fov) {
        camera.setFieldOfView(*fields.fov);
    }
    if (fields.aspectRatio) {
        camera.setAspectRatio(*fields.aspectRatio);
    }
    if (fields.viewDir && fields.upDir) {
        // Only these local copies are normalised: a view direction of (0, 0, -2) reaches the
        // camera as (0, 0, -1), while the field keeps its written length.
        const Vec3 up = *fields.upDir / length(*fields.upDir);
        const Vec3 view = *fields.viewDir / length(*fields.viewDir);
        camera.setViewDirection(view, up);
    }
}

bool operator==(const CameraParameters& a, const CameraParameters& b) {
    return a.position == b.position && a.viewDir == b.viewDir && a.upDir == b.upDir &&
           a.fov == b.fov && a.aspectRatio == b.aspectRatio;
}

// The quaternion stays empty, so orientation comes from the direction pair alone.
CameraFields fieldsOf(const CameraParameters& parameters) {
    CameraFields fields;
    fields.position = parameters.position;
    fields.fov = parameters.fov;
    fields.aspectRatio = parameters.aspectRatio;
    fields.viewDir = parameters.viewDir;
    fields.upDir = parameters.upDir;
    return fields;
}

Camera cameraFrom(const CameraParameters& parameters) {
    Camera camera;
    applyCameraFields(camera, fieldsOf(parameters));
    return camera;
}

bool sameCamera(const Camera& a, const Camera& b) {
    for (int i = 0; i < 3; ++i) {
        if (a.orientation.row[i] != b.orientation.row[i]) {
            return false;
        }
    }
    return a.planeHeight == b.planeHeight && a.aspectRatio == b.aspectRatio && a.eye == b.eye &&
           a.look == b.look && a.u == b.u && a.v == b.v;
}

CameraParameters parametersOf(const Camera& camera, const CameraFields& given) {
    // The factor of Camera::setFieldOfView, which the field of view is worked back through.
    constexpr double DegreeFactor = 0.017453292519944444;
    CameraParameters derived;
    derived.position = camera.eye;
    derived.viewDir = camera.look;
    derived.upDir = camera.orientation.column(1);
    // Inverts the tangent of the half angle: a plane height of 2 gives atan(1), doubled to a right
    // angle, so about 90 degrees.
    derived.fov = 2 * std::atan(camera.planeHeight * 0.5) / DegreeFactor;
    derived.aspectRatio = camera.aspectRatio;

    // Starting from the derived values fills whatever the fields lack, such as the directions when
    // only a quaternion was given.
    CameraParameters stated = derived;
    if (given.position) {
        stated.position = *given.position;
    }
    if (given.viewDir && given.upDir) {
        stated.viewDir = *given.viewDir;
        stated.upDir = *given.upDir;
    }
    if (given.fov) {
        stated.fov = *given.fov;
    }
    if (given.aspectRatio) {
        stated.aspectRatio = *given.aspectRatio;
    }
    // The choice is all or nothing: one mismatch discards every stated number, including those
    // that matched.
    return sameCamera(cameraFrom(stated), camera) ? stated : derived;
}

std::string numberText(double value) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    std::string out;
    // to_chars writes no terminating null, so r.ptr marks the end; dropping the plus sign turns
    // 1e+30 into 1e30.
    for (const char* p = text; p < r.ptr; ++p) {
        if (*p != '+') {
            out += *p;
        }
    }
    return out;
}

namespace {

std::string tupleText(const Vec3& v) {
    return "(" + numberText(v.x) + ", " + numberText(v.y) + ", " + numberText(v.z) + ")";
}

}  // namespace

std::string cameraDirective(const CameraParameters& p) {
    return "camera { position = " + tupleText(p.position) + "; viewdir = " + tupleText(p.viewDir) +
           "; updir = " + tupleText(p.upDir) + "; fov = " + numberText(p.fov) +
           "; aspectratio = " + numberText(p.aspectRatio) + "; }";
}
