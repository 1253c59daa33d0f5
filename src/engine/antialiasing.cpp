// Adaptive antialiasing: the corner cache shared by neighbouring pixels and the recursive
// subdivision of a pixel's square.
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

bool RayTracer::cornerCacheMatches() const {
    return cacheWidth == bufferWidth && cacheHeight == bufferHeight &&
           cornerCache.size() ==
               static_cast<size_t>(bufferWidth + 1) * static_cast<size_t>(bufferHeight + 1);
}

void RayTracer::cornerPosition(int cx, int cy, double& x, double& y) const {
    // The positions are those the first pixel needing the corner computes: x + dx for every
    // column but the first, y + dy for every row but the first.
    x = cx == 0 ? 0.0 : static_cast<double>(cx - 1) / bufferWidth + 1.0 / bufferWidth;
    y = cy == 0 ? 0.0 : static_cast<double>(cy - 1) / bufferHeight + 1.0 / bufferHeight;
}

void RayTracer::traceCorner(int cx, int cy, const RenderSettings& settings) {
    double x, y;
    cornerPosition(cx, cy, x, y);
    corner(cx, cy) = sampleAt(*scene, x, y, settings);
}

bool RayTracer::traceCornerRow(int cy, const RenderSettings& settings,
                               const std::atomic<bool>* stop) {
    if (!samplesTogether()) {
        for (int cx = 0; cx <= bufferWidth; ++cx) {
            if (stop && stop->load(std::memory_order_relaxed)) {
                return false;
            }
            traceCorner(cx, cy, settings);
        }
        return true;
    }
    // Eight neighbouring corners at a time, their rays traced together.
    for (int cx = 0; cx <= bufferWidth; cx += MaxPacketRays) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            return false;
        }
        const int n = bufferWidth + 1 - cx < MaxPacketRays ? bufferWidth + 1 - cx : MaxPacketRays;
        double xs[MaxPacketRays], ys[MaxPacketRays];
        Vec3 colors[MaxPacketRays];
        for (int k = 0; k < n; ++k) {
            cornerPosition(cx + k, cy, xs[k], ys[k]);
        }
        sampleGroup(*scene, xs, ys, n, colors, settings);
        for (int k = 0; k < n; ++k) {
            corner(cx + k, cy) = colors[k];
        }
    }
    return true;
}

Vec3 RayTracer::refinedPixelColor(int i, int j, const RenderSettings& settings) const {
    const double x = static_cast<double>(i) / bufferWidth;
    const double y = static_cast<double>(j) / bufferHeight;
    const double dx = 1.0 / bufferWidth;
    const double dy = 1.0 / bufferHeight;
    return subdivide(x, y, dx, dy, 1, &cornerAt(i, j), &cornerAt(i + 1, j), &cornerAt(i + 1, j + 1),
                     &cornerAt(i, j + 1), nullptr, settings);
}

Vec3 RayTracer::antialiasedPixelColor(int i, int j, const RenderSettings& settings) {
    // Each corner is traced by the first pixel that needs it when rows are traced from row 0,
    // each left to right: the bottom row of corners by row 0, every other by the row below.
    if (i == 0 && j == 0) {
        traceCorner(0, 0, settings);
    }
    if (j == 0) {
        traceCorner(i + 1, 0, settings);
    }
    traceCorner(i + 1, j + 1, settings);
    if (i == 0) {
        traceCorner(0, j + 1, settings);
    }
    return refinedPixelColor(i, j, settings);
}

Vec3 RayTracer::subdivide(double x, double y, double dx, double dy, int level, const Vec3* c1p,
                          const Vec3* c2p, const Vec3* c3p, const Vec3* c4p, const Vec3* centrep,
                          const RenderSettings& settings) const {
    const Scene& s = *scene;
    const double hx = dx * 0.5;
    const double hy = dy * 0.5;
    const Vec3 c1 = c1p ? *c1p : sampleAt(s, x, y, settings);
    const Vec3 c2 = c2p ? *c2p : sampleAt(s, x + dx, y, settings);
    const Vec3 c3 = c3p ? *c3p : sampleAt(s, x + dx, y + dy, settings);
    const Vec3 c4 = c4p ? *c4p : sampleAt(s, x, y + dy, settings);
    const Vec3 centre = centrep ? *centrep : sampleAt(s, x + hx, y + hy, settings);
    const int scale = static_cast<int>(std::pow(4.0, level));

    // Edge midpoints, each traced at most once, when the first quadrant needing it splits.
    Vec3 mb, mr, mt, ml;
    bool haveMb = false, haveMr = false, haveMt = false, haveMl = false;
    auto bottom = [&] {
        if (!haveMb) {
            mb = sampleAt(s, x + hx, y, settings);
            haveMb = true;
        }
    };
    auto rightMid = [&] {
        if (!haveMr) {
            mr = sampleAt(s, x + dx, y + hy, settings);
            haveMr = true;
        }
    };
    auto top = [&] {
        if (!haveMt) {
            mt = sampleAt(s, x + hx, y + dy, settings);
            haveMt = true;
        }
    };
    auto leftMid = [&] {
        if (!haveMl) {
            ml = sampleAt(s, x, y + hy, settings);
            haveMl = true;
        }
    };

    Vec3 q1, q2, q3, q4;
    // The lower-left quadrant compares its corner with the lower-right corner.
    if (needsSplit(c1 - c2, scale)) {
        bottom();
        leftMid();
        q1 = subdivide(x, y, hx, hy, level + 1, &c1, &mb, &centre, &ml, nullptr, settings);
    } else {
        q1 = (c1 + centre) * 0.5;
    }
    if (needsSplit(c2 - centre, scale)) {
        bottom();
        rightMid();
        q2 = subdivide(x + hx, y, hx, hy, level + 1, &mb, &c2, &mr, &centre, nullptr, settings);
    } else {
        q2 = (c2 + centre) * 0.5;
    }
    if (needsSplit(c3 - centre, scale)) {
        rightMid();
        top();
        q3 =
            subdivide(x + hx, y + hy, hx, hy, level + 1, &centre, &mr, &c3, &mt, nullptr, settings);
    } else {
        q3 = (c3 + centre) * 0.5;
    }
    if (needsSplit(c4 - centre, scale)) {
        leftMid();
        top();
        q4 = subdivide(x, y + hy, hx, hy, level + 1, &ml, &centre, &mt, &c4, nullptr, settings);
    } else {
        q4 = (c4 + centre) * 0.5;
    }
    return (q1 + q2 + q3 + q4) / 4;
}
