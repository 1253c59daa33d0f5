// Neighbouring samples traced together: their primary rays in one walk, then each hit shaded
// as alone.
#include "engine/jitter.h"
#include "engine/ray_tracer.h"
#include "scene/ray_packet.h"

// Splits n samples into packets for samplePacket, or takes them one by one through sampleAt when
// samplesTogether() is false; either way colors[k] belongs to the point (xs[k], ys[k]), and an n
// of 0 writes nothing.
void RayTracer::sampleGroup(const Scene& s, const double* xs, const double* ys, int n, Vec3* colors,
                            const RenderSettings& settings) const {
    if (!samplesTogether()) {
        for (int k = 0; k < n; ++k) {
            colors[k] = sampleAt(s, xs[k], ys[k], settings);
        }
        return;
    }
    for (int at = 0; at < n; at += MaxPacketRays) {
        // The last packet takes what is left: with packets of 8, n = 20 gives counts of 8, 8 and
        // 4.
        const int count = n - at < MaxPacketRays ? n - at : MaxPacketRays;
        samplePacket(s, xs + at, ys + at, count, colors + at, settings);
    }
}

// n must not exceed MaxPacketRays, the size of the local arrays; the split in sampleGroup keeps to
// that.
void RayTracer::samplePacket(const Scene& s, const double* xs, const double* ys, int n,
                             Vec3* colors, const RenderSettings& settings) const {
    Ray rays[MaxPacketRays];
    for (int k = 0; k < n; ++k) {
        double x = xs[k], y = ys[k];
        if (settings.jitter) {
            // As sampleAt draws them: x first, then y, sample after sample.
            x += jitterStep() * 0.0005;
            y += jitterStep() * 0.0005;
        }
        s.getCamera().primaryRay(x, y, rays[k]);
    }
    Intersection hits[MaxPacketRays];
    bool found[MaxPacketRays];
    s.intersectPacket(rays, n, hits, found, settings);
    for (int k = 0; k < n; ++k) {
        // hits[k] is read only where found[k] is true; a miss counts as black but still goes
        // through finishSample.
        const Vec3 color = found[k] ? evaluateHit(s, rays[k], hits[k], 0, settings) : Vec3(0, 0, 0);
        colors[k] = finishSample(color, settings);
    }
}
