// What the two Embree programs share: the mesh dump generate_scenes.py writes (camera, point
// light, world-space triangles), Embree's scene built from it, and orv's camera rays.
#pragma once

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace embree_bench {

struct V3 {
    double x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline V3 normalized(V3 a) {
    const double n = length(a);
    return {a.x / n, a.y / n, a.z / n};
}

/// orv's surface tolerance: how far a shadow ray starts from the point it leaves.
constexpr double SurfaceEpsilon = 0.00001;

struct Dump {
    V3 eye, look, u, v, light;
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
};

/// Reads 'ORVMESH1', the vertex and triangle counts, eye, look, u, v and light position, then
/// the vertices and the triangles' indices; false when the file is not such a dump.
inline bool readDump(const char* path, Dump& d) {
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

/// One triangle geometry holding every triangle of the dump, high-quality BVH.
inline RTCScene buildScene(RTCDevice device, const Dump& d) {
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
    return scene;
}

/// orv's camera: one ray per pixel through its lower-left corner, unit direction
/// normalize(look + (x - 0.5) u + (y - 0.5) v), and the image height as orv rounds it.
struct CameraRays {
    CameraRays(const Dump& dump, int imageWidth) : d(dump), width(imageWidth) {
        const double aspect = length(d.u) / length(d.v);
        height = static_cast<int>(width / aspect + 0.5);
    }
    V3 direction(int i, int j) const {
        const double x = static_cast<double>(i) / width;
        const double y = static_cast<double>(j) / height;
        return normalized(d.look + (x - 0.5) * d.u + (y - 0.5) * d.v);
    }
    const Dump& d;
    int width;
    int height = 0;
};

}  // namespace embree_bench
