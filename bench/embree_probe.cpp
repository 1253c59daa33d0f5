// Times Embree 3's nearest-hit query on the rays orv's query probe shoots, for comparison.
//
// Usage: embree_probe scene.bin width [threads]
// Reads the mesh dump that generate_scenes.py writes next to a mesh scene (camera, point light
// and every triangle in world coordinates), builds the primary rays exactly as orv's camera
// does, one shadow ray toward the light per hit, and times rtcIntersect1 over all of them with
// one thread and with the given count. Prints the same key-value lines as orv_query_probe.

#include <embree3/rtcore.h>

#include <cstdio>
#include <limits>
#include <vector>

#include "embree_scene.h"
#include "probe_common.h"

namespace {

using namespace embree_bench;

RTCRayHit makeRay(V3 origin, V3 direction, float tnear) {
    RTCRayHit r;
    r.ray.org_x = static_cast<float>(origin.x);
    r.ray.org_y = static_cast<float>(origin.y);
    r.ray.org_z = static_cast<float>(origin.z);
    r.ray.dir_x = static_cast<float>(direction.x);
    r.ray.dir_y = static_cast<float>(direction.y);
    r.ray.dir_z = static_cast<float>(direction.z);
    r.ray.tnear = tnear;
    r.ray.tfar = std::numeric_limits<float>::infinity();
    r.ray.time = 0;
    r.ray.mask = 0xFFFFFFFFu;
    r.ray.id = 0;
    r.ray.flags = 0;
    r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    r.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return r;
}

/// Traces every ray on the given number of threads; each ray is reset from its template
/// first, so every pass does the same work. Returns the hit count.
size_t runQueries(RTCScene scene, const std::vector<RTCRayHit>& rays, int threads) {
    return probe::countHits(rays.size(), threads, [scene, &rays]() {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        return [scene, &rays, context](size_t k) mutable {
            RTCRayHit r = rays[k];
            rtcIntersect1(scene, &context, &r);
            return r.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        };
    });
}

}  // namespace

int main(int argc, char** argv) {
    probe::Arguments args;
    if (!probe::parseArguments(argc, argv, "scene.bin", args)) {
        return 2;
    }
    const int width = args.width;

    const auto loadStart = probe::Clock::now();
    Dump d;
    if (!readDump(argv[1], d)) {
        std::fprintf(stderr, "%s: cannot read the mesh dump %s\n", argv[0], argv[1]);
        return 1;
    }
    const double readSeconds = probe::secondsSince(loadStart);

    const auto buildStart = probe::Clock::now();
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = buildScene(device, d);
    const double buildSeconds = probe::secondsSince(buildStart);

    const CameraRays camera(d, width);
    const int height = camera.height;
    std::vector<RTCRayHit> primary;
    primary.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            primary.push_back(makeRay(d.eye, camera.direction(i, j), 0.0f));
        }
    }
    // One shadow ray per hit, offset toward the light by orv's surface tolerance.
    std::vector<RTCRayHit> shadow;
    {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (const RTCRayHit& r0 : primary) {
            RTCRayHit r = r0;
            rtcIntersect1(scene, &context, &r);
            if (r.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
                continue;
            }
            const V3 origin{r.ray.org_x, r.ray.org_y, r.ray.org_z};
            const V3 dir{r.ray.dir_x, r.ray.dir_y, r.ray.dir_z};
            const V3 P = origin + static_cast<double>(r.ray.tfar) * dir;
            const V3 L = normalized(d.light - P);
            shadow.push_back(
                makeRay(P + SurfaceEpsilon * L, L, static_cast<float>(SurfaceEpsilon)));
        }
    }
    std::vector<RTCRayHit> all = primary;
    all.insert(all.end(), shadow.begin(), shadow.end());

    std::printf("scene %s\nwidth %d\nheight %d\nload_seconds %.3f\nbuild_seconds %.3f\n", argv[1],
                width, height, readSeconds, buildSeconds);
    std::printf("triangles %zu\nprimary_rays %zu\nprimary_hits %zu\nshadow_rays %zu\n",
                d.triangles.size() / 3, primary.size(), shadow.size(), shadow.size());
    probe::reportPasses(all.size(), args.threads, [&](int n) { return runQueries(scene, all, n); });
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return 0;
}
