// Adaptive antialiasing by recursive subdivision of a pixel's square.
#include <cmath>
#include <cstdlib>

#include "engine/ray_tracer.h"

namespace {

constexpr double SplitThreshold = 0.078125;

// Whether a quadrant whose corner differs from its reference by diff must be split at a level
// whose scale is scale. Exactly the threshold does not split.
bool needsSplit(const Vec3& diff, int scale) {
    for (int c = 0; c < 3; ++c) {
        if (std::fabs(diff[c]) / scale > SplitThreshold) {
            return true;
        }
    }
    return false;
}

}  // namespace

Vec3 RayTracer::subdivide(double x, double y, double dx, double dy, int level, const Vec3* c1p,
                          const Vec3* c2p, const Vec3* c3p, const Vec3* c4p,
                          const Vec3* centrep) const {
    const Scene& s = *scene;
    const double hx = dx * 0.5;
    const double hy = dy * 0.5;
    const Vec3 c1 = c1p ? *c1p : sampleAt(s, x, y);
    const Vec3 c2 = c2p ? *c2p : sampleAt(s, x + dx, y);
    const Vec3 c3 = c3p ? *c3p : sampleAt(s, x + dx, y + dy);
    const Vec3 c4 = c4p ? *c4p : sampleAt(s, x, y + dy);
    const Vec3 centre = centrep ? *centrep : sampleAt(s, x + hx, y + hy);
    const int scale = static_cast<int>(std::pow(4.0, level));

    // Edge midpoints, each traced at most once, when the first quadrant needing it splits.
    Vec3 mb, mr, mt, ml;
    bool haveMb = false, haveMr = false, haveMt = false, haveMl = false;
    auto bottom = [&] {
        if (!haveMb) {
            mb = sampleAt(s, x + hx, y);
            haveMb = true;
        }
    };
    auto rightMid = [&] {
        if (!haveMr) {
            mr = sampleAt(s, x + dx, y + hy);
            haveMr = true;
        }
    };
    auto top = [&] {
        if (!haveMt) {
            mt = sampleAt(s, x + hx, y + dy);
            haveMt = true;
        }
    };
    auto leftMid = [&] {
        if (!haveMl) {
            ml = sampleAt(s, x, y + hy);
            haveMl = true;
        }
    };

    Vec3 q1, q2, q3, q4;
    // The lower-left quadrant compares its corner with the lower-right corner.
    if (needsSplit(c1 - c2, scale)) {
        bottom();
        leftMid();
        q1 = subdivide(x, y, hx, hy, level + 1, &c1, &mb, &centre, &ml, nullptr);
    } else {
        q1 = (c1 + centre) * 0.5;
    }
    if (needsSplit(c2 - centre, scale)) {
        bottom();
        rightMid();
        q2 = subdivide(x + hx, y, hx, hy, level + 1, &mb, &c2, &mr, &centre, nullptr);
    } else {
        q2 = (c2 + centre) * 0.5;
    }
    if (needsSplit(c3 - centre, scale)) {
        rightMid();
        top();
        q3 = subdivide(x + hx, y + hy, hx, hy, level + 1, &centre, &mr, &c3, &mt, nullptr);
    } else {
        q3 = (c3 + centre) * 0.5;
    }
    if (needsSplit(c4 - centre, scale)) {
        leftMid();
        top();
        q4 = subdivide(x, y + hy, hx, hy, level + 1, &ml, &centre, &mt, &c4, nullptr);
    } else {
        q4 = (c4 + centre) * 0.5;
    }
    return (q1 + q2 + q3 + q4) / 4;
}
