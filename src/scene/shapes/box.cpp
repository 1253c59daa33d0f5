// Ray test of the unit box (slab method).
#include "scene/shapes/box.h"

#include <cmath>

#include "scene/bounds.h"

namespace {

constexpr double Lower = -0.5;
constexpr double Upper = 0.5;
constexpr double UpperWindowLow = Upper - SurfaceEpsilon;
constexpr double UpperWindowHigh = Upper + SurfaceEpsilon;
constexpr double LowerWindowLow = Lower - SurfaceEpsilon;
constexpr double LowerWindowHigh = Lower + SurfaceEpsilon;

}  // namespace

Vec3 Box::faceNormal(const Vec3& Q) {
    for (int i = 0; i < 3; ++i) {
        Vec3 n;
        if (Q[i] >= UpperWindowLow && Q[i] <= UpperWindowHigh) {
            n[i] = 1;
            return n;
        }
        if (Q[i] >= LowerWindowLow && Q[i] <= LowerWindowHigh) {
            n[i] = -1;
            return n;
        }
    }
    // No window holds the point: take the face whose plane is nearest, in the same order.
    int best = 0;
    double bestSign = 1;
    double bestDistance = HUGE_VAL;
    for (int i = 0; i < 3; ++i) {
        const double toUpper = std::fabs(Q[i] - Upper);
        const double toLower = std::fabs(Q[i] - Lower);
        if (toUpper < bestDistance) {
            best = i;
            bestSign = 1;
            bestDistance = toUpper;
        }
        if (toLower < bestDistance) {
            best = i;
            bestSign = -1;
            bestDistance = toLower;
        }
    }
    Vec3 n;
    n[best] = bestSign;
    return n;
}

bool Box::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;
    // Parallel to an axis's faces and outside their slab, the ray can never enter the box.
    double tNear, tFar;
    if (!slabStretch(Vec3(Lower, Lower, Lower), Vec3(Upper, Upper, Upper), ray, true,
                     SurfaceEpsilon, tNear, tFar)) {
        return false;
    }
    hitRecord.object = this;
    // Starting inside or on the surface, the ray leaves through the far face.
    const double t = tNear > SurfaceEpsilon ? tNear : tFar;
    hitRecord.t = t;
    hitRecord.N = faceNormal(P + t * d);
    return true;
}
