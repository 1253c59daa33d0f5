// Times Embree 3 on the rays of a whole frame as orv renders it at depth 0: one primary ray per
// pixel and, for every hit, one occlusion ray toward the point light.
//
// Usage: embree_frame scene.bin width [threads]
// Reads the mesh dump generate_scenes.py writes (camera, point light, world-space triangles)
// and traces the frame on the given number of threads (default: every hardware thread), rows
// handed out one at a time, in two ways: one ray at a time (rtcIntersect1, rtcOccluded1) and
// in packets of eight neighbouring pixels of a row (rtcIntersect8, then rtcOccluded8 for the
// lanes that hit). Each frame generates its camera rays as it goes, as a renderer does; the
// two ways take turns until a second has gone by (at least three frames each) and the
// best frame of each is printed, with its primary hits and lit hits, which must agree.

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include "embree_scene.h"
#include "probe_common.h"

namespace {

using namespace embree_bench;

constexpr float Infinity = std::numeric_limits<float>::infinity();

struct Counts {
    size_t hits = 0;
    size_t lit = 0;
};

/// The occlusion ray from the hit point P toward the light, leaving P by orv's surface
/// tolerance and ending at the light.
struct ShadowRay {
    V3 origin, direction;
    float tfar;
};

ShadowRay shadowRay(const Dump& d, V3 P) {
    const V3 w = d.light - P;
    const double distance = length(w);
    const V3 L = (1.0 / distance) * w;
    return {P + SurfaceEpsilon * L, L, static_cast<float>(distance - SurfaceEpsilon)};
}

class Frame {
public:
    Frame(RTCScene rtcScene, const Dump& dump, int width)
        : scene(rtcScene), d(dump), camera(dump, width) {}

    int height() const { return camera.height; }

    /// One row, one ray at a time.
    Counts singleRow(int j, RTCIntersectContext& context) const {
        Counts c;
        for (int i = 0; i < camera.width; ++i) {
            RTCRayHit r;
            setRay(r.ray, d.eye, camera.direction(i, j), 0.0f, Infinity);
            r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &r);
            if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
                continue;
            }
            ++c.hits;
            const V3 dir{r.ray.dir_x, r.ray.dir_y, r.ray.dir_z};
            const ShadowRay s = shadowRay(d, d.eye + static_cast<double>(r.ray.tfar) * dir);
            RTCRay shadow;
            setRay(shadow, s.origin, s.direction, 0.0f, s.tfar);
            rtcOccluded1(scene, &context, &shadow);
            c.lit += shadow.tfar >= 0 ? 1 : 0;
        }
        return c;
    }

    /// One row in packets of eight neighbouring pixels; the last packet of a row may be
    /// partly empty.
    Counts packetRow(int j, RTCIntersectContext& context) const {
        Counts c;
        for (int i0 = 0; i0 < camera.width; i0 += 8) {
            alignas(32) int valid[8];
            alignas(32) RTCRayHit8 r;
            for (int k = 0; k < 8; ++k) {
                const int i = std::min(i0 + k, camera.width - 1);
                valid[k] = i0 + k < camera.width ? -1 : 0;
                setLane(r.ray, k, d.eye, camera.direction(i, j), 0.0f, Infinity);
                r.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
                r.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
            }
            rtcIntersect8(valid, scene, &context, &r);
            alignas(32) int lit[8];
            alignas(32) RTCRay8 shadow;
            int any = 0;
            for (int k = 0; k < 8; ++k) {
                lit[k] = 0;
                if (valid[k] == 0 || r.hit.geomID[k] == RTC_INVALID_GEOMETRY_ID) {
                    setLane(shadow, k, d.eye, {0, 0, 1}, 0.0f, 0.0f);
                    continue;
                }
                ++c.hits;
                const V3 dir{r.ray.dir_x[k], r.ray.dir_y[k], r.ray.dir_z[k]};
                const ShadowRay s = shadowRay(d, d.eye + static_cast<double>(r.ray.tfar[k]) * dir);
                setLane(shadow, k, s.origin, s.direction, 0.0f, s.tfar);
                lit[k] = -1;
                any = 1;
            }
            if (any) {
                rtcOccluded8(lit, scene, &context, &shadow);
                for (int k = 0; k < 8; ++k) {
                    c.lit += lit[k] != 0 && shadow.tfar[k] >= 0 ? 1 : 0;
                }
            }
        }
        return c;
    }

private:
    static void setRay(RTCRay& r, V3 origin, V3 direction, float tnear, float tfar) {
        r.org_x = static_cast<float>(origin.x);
        r.org_y = static_cast<float>(origin.y);
        r.org_z = static_cast<float>(origin.z);
        r.dir_x = static_cast<float>(direction.x);
        r.dir_y = static_cast<float>(direction.y);
        r.dir_z = static_cast<float>(direction.z);
        r.tnear = tnear;
        r.tfar = tfar;
        r.time = 0;
        r.mask = 0xFFFFFFFFu;
        r.id = 0;
        r.flags = 0;
    }

    static void setLane(RTCRay8& r, int k, V3 origin, V3 direction, float tnear, float tfar) {
        r.org_x[k] = static_cast<float>(origin.x);
        r.org_y[k] = static_cast<float>(origin.y);
        r.org_z[k] = static_cast<float>(origin.z);
        r.dir_x[k] = static_cast<float>(direction.x);
        r.dir_y[k] = static_cast<float>(direction.y);
        r.dir_z[k] = static_cast<float>(direction.z);
        r.tnear[k] = tnear;
        r.tfar[k] = tfar;
        r.time[k] = 0;
        r.mask[k] = 0xFFFFFFFFu;
        r.id[k] = 0;
        r.flags[k] = 0;
    }

    RTCScene scene;
    const Dump& d;
    CameraRays camera;
};

/// One frame on the given number of threads, rows claimed one at a time.
Counts traceFrame(const Frame& frame, int threads, bool packets) {
    std::atomic<int> nextRow{0};
    std::atomic<size_t> hits{0};
    std::atomic<size_t> lit{0};
    auto work = [&]() {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        if (packets) {
            context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
        }
        Counts mine;
        for (int j; (j = nextRow.fetch_add(1)) < frame.height();) {
            const Counts c = packets ? frame.packetRow(j, context) : frame.singleRow(j, context);
            mine.hits += c.hits;
            mine.lit += c.lit;
        }
        hits += mine.hits;
        lit += mine.lit;
    };
    probe::runOnThreadPool(threads, work);
    return {hits.load(), lit.load()};
}

}  // namespace

int main(int argc, char** argv) {
    probe::Arguments args;
    if (!probe::parseArguments(argc, argv, "scene.bin", args)) {
        return 2;
    }
    Dump d;
    if (!readDump(argv[1], d)) {
        std::fprintf(stderr, "%s: cannot read the mesh dump %s\n", argv[0], argv[1]);
        return 1;
    }
    const auto buildStart = probe::Clock::now();
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = buildScene(device, d);
    const double buildSeconds = probe::secondsSince(buildStart);
    const Frame frame(scene, d, args.width);

    std::printf("scene %s\nwidth %d\nheight %d\nthreads %d\nbuild_seconds %.3f\n", argv[1],
                args.width, frame.height(), args.threads, buildSeconds);
    std::printf("native_packets8 %d\n", static_cast<int>(rtcGetDeviceProperty(
                                            device, RTC_DEVICE_PROPERTY_NATIVE_RAY8_SUPPORTED)));
    const char* names[2] = {"single", "packet8"};
    double best[2] = {1e300, 1e300};
    Counts counts[2];
    int frames[2] = {0, 0};
    const auto total = probe::Clock::now();
    while (frames[1] < 3 || probe::secondsSince(total) < 1.0) {
        for (int m = 0; m < 2; ++m) {
            const auto start = probe::Clock::now();
            counts[m] = traceFrame(frame, args.threads, m == 1);
            best[m] = std::min(best[m], probe::secondsSince(start));
            ++frames[m];
        }
    }
    for (int m = 0; m < 2; ++m) {
        std::printf("mode %s seconds %.4f frames %d primary_hits %zu lit %zu\n", names[m], best[m],
                    frames[m], counts[m].hits, counts[m].lit);
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return 0;
}
