// The pinhole camera: turns normalised image positions into primary rays.
#pragma once

#include "math/matrix.h"
#include "scene/ray.h"

class Camera {
public:
    /// Columns: right, up and backward axes.
    Mat3 orientation;
    double planeHeight = 1;
    double aspectRatio = 1;
    Vec3 eye;
    Vec3 look{0, 0, -1};
    Vec3 u{1, 0, 0};
    Vec3 v{0, 1, 0};

    /// Primary ray through (x, y), x from the left edge (0) to the right (1), y from the
    /// bottom (0) to the top (1); unit direction.
    void primaryRay(double x, double y, Ray& ray) const;
    void setPosition(const Vec3& p) { eye = p; }
    /// Orientation from a quaternion whose last component is the scalar part, used unnormalised.
    void setOrientation(double qx, double qy, double qz, double qw);
    /// Orientation from an already normalised view and up direction; not orthogonalised.
    void setViewDirection(const Vec3& viewDir, const Vec3& upDir);
    /// Vertical field of view in degrees.
    void setFieldOfView(double degrees);
    void setAspectRatio(double r);
    double getAspectRatio() const { return aspectRatio; }
    void updateVectors();
};
