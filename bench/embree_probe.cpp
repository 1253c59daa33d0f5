// Times Embree 3's nearest-hit query on the rays orv's query probe shoots, for comparison.
//
// Usage: embree_probe scene.bin width [threads]
// Reads the mesh dump that generate_scenes.py writes next to a mesh scene (camera, point light
// and every triangle in world coordinates), builds the primary rays exactly as orv's camera
// does, one shadow ray toward the light per hit, and times rtcIntersect1 over all of them with
// one thread and with the given count. Prints the same key-value lines as orv_query_probe.

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "probe_common.h"

namespace {

struct V3 {
    double x, y, z;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
V3 normalized(V3 a) {
    const double n = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / n, a.y / n, a.z / n};
}

struct Dump {
    V3 eye, look, u, v, light;
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
};

bool readDump(const char* path, Dump& d) {
    std::ifstream in(path, std::ios::binary);
    char magic[8];
    uint32_t counts[2];
    double camera[15];
    if (!in.read(magic, 8) || std::memcmp(magic, "ORVMESH1", 8) != 0 ||
        !in.read(reinterpret_cast<char*>(counts), sizeof counts) ||
        !in.read(reinterpret_cast<char*>(camera), sizeof camera)) {
        return false;
    }
    d.eye = {camera[0], camera[1], camera[2]};
    d.look = {camera[3], camera[4], camera[5]};
    d.u = {camera[6], camera[7], camera[8]};
    d.v = {camera[9], camera[10], camera[11]};
    d.light = {camera[12], camera[13], camera[14]};
    d.vertices.resize(3 * static_cast<size_t>(counts[0]));
    d.triangles.resize(3 * static_cast<size_t>(counts[1]));
    in.read(reinterpret_cast<char*>(d.vertices.data()), d.vertices.size() * sizeof(float));
    in.read(reinterpret_cast<char*>(d.triangles.data()), d.triangles.size() * sizeof(uint32_t));
    return static_cast<bool>(in);
}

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
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t vertexCount = d.vertices.size() / 3;
    const size_t triangleCount = d.triangles.size() / 3;
    auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
    std::copy(d.vertices.begin(), d.vertices.end(), vb);
    auto* ib = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), triangleCount));
    std::copy(d.triangles.begin(), d.triangles.end(), ib);
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    rtcCommitScene(scene);
    const double buildSeconds = probe::secondsSince(buildStart);

    // orv's camera: one ray per pixel through its lower-left corner, unit direction
    // normalize(look + (x - 0.5) u + (y - 0.5) v); the image height as orv rounds it.
    const double aspect = std::sqrt(d.u.x * d.u.x + d.u.y * d.u.y + d.u.z * d.u.z) /
                          std::sqrt(d.v.x * d.v.x + d.v.y * d.v.y + d.v.z * d.v.z);
    const int height = static_cast<int>(width / aspect + 0.5);
    std::vector<RTCRayHit> primary;
    primary.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const double x = static_cast<double>(i) / width;
            const double y = static_cast<double>(j) / height;
            const V3 dir = normalized(d.look + (x - 0.5) * d.u + (y - 0.5) * d.v);
            primary.push_back(makeRay(d.eye, dir, 0.0f));
        }
    }
    // One shadow ray per hit, offset toward the light by orv's surface tolerance.
    constexpr double SurfaceEpsilon = 0.00001;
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
                triangleCount, primary.size(), shadow.size(), shadow.size());
    probe::reportPasses(all.size(), args.threads, [&](int n) { return runQueries(scene, all, n); });
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return 0;
}
