// Ray test of the unit square.
#include "scene/shapes/square.h"

bool Square::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    if (d.z == 0) {
        return false;
    }
    const double t = -(P.z / d.z);
    if (t <= SurfaceEpsilon) {
        return false;
    }
    const Vec3 Q = P + t * d;
    // The edges belong to the square.
    if (Q.x < -0.5 || Q.x > 0.5 || Q.y < -0.5 || Q.y > 0.5) {
        return false;
    }
    hitRecord.object = this;
    hitRecord.t = t;
    // Two-sided: the normal faces the incoming ray.
    hitRecord.N = d.z > 0 ? Vec3(0, 0, -1) : Vec3(0, 0, 1);
    return true;
}
