// Benchmark scenes built in code, laid out like the generated scene files.
#include "bench/bench_scenes.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include "engine/ray_tracer.h"
#include "math/matrix.h"
#include "scene/light.h"
#include "scene/shapes/sphere.h"
#include "scene/shapes/square.h"
#include "scene/shapes/trimesh.h"

namespace bench {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Rows are written out in order, so the offsets stand in the last column and points multiply as
// columns. In a product such as translation(x, r, z) * scaling(r), the right-hand factor acts
// first.
Mat4 translation(double x, double y, double z) {
    return Mat4({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1});
}

Mat4 scaling(double s) { return Mat4({s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 1}); }

/// Turns the square's plane z = 0 into the floor y = 0, its normal pointing up.
Mat4 lyingFlat() { return Mat4({1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}); }

// One colour serves as both diffuse and ambient, and the single reflective number fills all three
// channels, so mirrors reflect without a tint.
std::unique_ptr<Material> paint(const Vec3& diffuse, double reflective) {
    auto m = std::make_unique<Material>();
    m->diffuse = diffuse;
    m->ambient = diffuse;
    m->specular = Vec3(0.3, 0.3, 0.3);
    m->reflective = Vec3(reflective, reflective, reflective);
    m->shininess = 0.5;
    return m;
}

void addFloor(Scene& scene, double size, const Vec3& colour) {
    Transform* node = scene.getTransformRoot()->makeChild(lyingFlat() * scaling(size));
    auto floor = std::make_unique<Square>(&scene, paint(colour, 0.15));
    floor->setTransform(node);
    scene.addObject(std::move(floor));
}

// The up vector is rebuilt from right and view so that it is perpendicular to the view. The view
// must not be vertical: its cross product with (0, 1, 0) would be zero and could not be
// normalized.
void aim(Scene& scene, const Vec3& position, const Vec3& target, double fov) {
    Camera& camera = scene.getCamera();
    const Vec3 view = normalize(target - position);
    const Vec3 right = normalize(cross(view, Vec3(0, 1, 0)));
    camera.setPosition(position);
    camera.setFieldOfView(fov);
    camera.setAspectRatio(1.5);
    camera.setViewDirection(view, normalize(cross(right, view)));
}

/// A deterministic number in [0, 1) for a grid cell.
double hashed(int i, int j, int salt) {
    // The arithmetic is unsigned, so overflow wraps and the result is the same on every run. The
    // salt gives one cell separate numbers: sphereGrid uses 1 for the radius and 2 for the colour.
    uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 static_cast<uint32_t>(salt) * 83492791u;
    h *= 2654435761u;
    // The divisor is 2^32 as a double, so even the largest h, 4294967295, stays below 1.
    return h / 4294967296.0;
}

struct BlobShape {
    int around;
    int rings;
};

// The closed mesh has 2 * around * (rings - 1) faces: 2 * 100 * 50 = 10 000, 2 * 250 * 200 = 100
// 000, 2 * 1000 * 500 = 1 000 000. Any other request gets the 10 000-face shape.
BlobShape blobShape(int faces) {
    switch (faces) {
        case 1000000:
            return {1000, 501};
        case 100000:
            return {250, 201};
        default:
            return {100, 51};
    }
}

/// Vertices and outward-wound faces of the bumpy sphere, as the scene generator makes them.
void blobGeometry(int faces, std::vector<Vec3>& vertices, std::vector<int>& indices) {
    const BlobShape shape = blobShape(faces);
    const Vec3 centre(0, 2.2, 0);
    // theta runs down from the +y pole and phi goes around it. Only whole multiples of phi appear,
    // so the surface meets itself after a full turn. The radius stays within 2 * (1 ± 0.14), that
    // is 1.72 to 2.28.
    auto point = [&](double theta, double phi) {
        const double r = 2.0 * (1 + 0.1 * std::sin(5 * theta) * std::cos(6 * phi) +
                                0.04 * std::sin(17 * theta + 3 * phi));
        return centre + Vec3(r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
                             r * std::sin(theta) * std::sin(phi));
    };
    // Each pole is a single vertex. The phi term does not vanish there, so phi is fixed at 0,
    // which gives radius 2 and puts this vertex at (0, 4.2, 0).
    vertices.push_back(point(0, 0));
    for (int k = 1; k < shape.rings; ++k) {
        for (int a = 0; a < shape.around; ++a) {
            vertices.push_back(point(Pi * k / shape.rings, 2 * Pi * a / shape.around));
        }
    }
    vertices.push_back(point(Pi, 0));
    const int south = static_cast<int>(vertices.size()) - 1;
    // Index of vertex a on ring k, for k from 1 to rings - 1; index 0 is the north pole. The
    // remainder closes the seam without duplicate vertices: with 100 around, ring(2, 100) is 101,
    // the same as ring(2, 0).
    auto ring = [&](int k, int a) { return 1 + (k - 1) * shape.around + a % shape.around; };
    auto face = [&](int a, int b, int c) {
        const Vec3 n = cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        // Three times the vector from the centre to the face's centroid; only the sign of its dot
        // product with n matters. If n points inward, b and c trade places, so callers may pass
        // corners in either winding.
        const Vec3 outward = vertices[a] + vertices[b] + vertices[c] - 3.0 * centre;
        indices.insert(indices.end(),
                       {a, dot(n, outward) > 0 ? b : c, dot(n, outward) > 0 ? c : b});
    };
    for (int a = 0; a < shape.around; ++a) {
        face(0, ring(1, a), ring(1, a + 1));
    }
    // Each quad between neighbouring rings is split along one diagonal. With 100 around and 51
    // rings, the 49 bands give 9800 faces and the two polar fans add 100 each.
    for (int k = 1; k < shape.rings - 1; ++k) {
        for (int a = 0; a < shape.around; ++a) {
            face(ring(k, a), ring(k + 1, a), ring(k + 1, a + 1));
            face(ring(k, a), ring(k + 1, a + 1), ring(k, a + 1));
        }
    }
    for (int a = 0; a < shape.around; ++a) {
        face(south, ring(shape.rings - 1, a + 1), ring(shape.rings - 1, a));
    }
}

}  // namespace

std::unique_ptr<Scene> sphereGrid(int n) {
    auto scene = std::make_unique<Scene>();
    const double spacing = 2.5;
    const double extent = n * spacing;
    addFloor(*scene, extent + 6, Vec3(0.55, 0.55, 0.6));
    const Vec3 colours[] = {{0.75, 0.2, 0.15}, {0.2, 0.65, 0.25}, {0.2, 0.3, 0.8}, {0.8, 0.6, 0.2}};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Radii stay below 1 and centres are 2.5 apart, so neighbouring spheres never touch.
            const double r = 0.6 + 0.4 * hashed(i, j, 1);
            // Centres the grid on the origin: for n = 4 the positions are -3.75, -1.25, 1.25 and
            // 3.75.
            const double x = (i - (n - 1) / 2.0) * spacing;
            const double z = (j - (n - 1) / 2.0) * spacing;
            // Scaling comes first, then the lift by r, which rests the sphere on the floor y = 0.
            Transform* node =
                scene->getTransformRoot()->makeChild(translation(x, r, z) * scaling(r));
            // Moves the mirrors along from row to row: i = 0, 5, ... for j = 0, then i = 3, 8, ...
            // for j = 1.
            const bool mirror = (i + 2 * j) % 5 == 0;
            auto sphere = std::make_unique<Sphere>(
                scene.get(), mirror ? paint(Vec3(0.08, 0.08, 0.1), 0.7)
                                    : paint(colours[static_cast<int>(4 * hashed(i, j, 2))], 0));
            sphere->setTransform(node);
            scene->addObject(std::move(sphere));
        }
    }
    scene->addLight(std::make_unique<PointLight>(
        scene.get(), Vec3(0.3 * extent, 0.8 * extent + 10, 0.45 * extent), Vec3(0.85, 0.8, 0.75)));
    aim(*scene, Vec3(0, 0.55 * extent + 2, 0.55 * extent + 4), Vec3(0, 0, 0.06 * extent), 45);
    return scene;
}

std::unique_ptr<Scene> blobMesh(int faces) {
    auto scene = std::make_unique<Scene>();
    addFloor(*scene, 200, Vec3(0.5, 0.55, 0.5));
    std::vector<Vec3> vertices;
    std::vector<int> indices;
    blobGeometry(faces, vertices, indices);
    auto mesh = std::make_unique<Trimesh>(scene.get(), paint(Vec3(0.75, 0.45, 0.3), 0.1));
    // The vertices are already placed in the scene, so the mesh hangs directly on the root with no
    // node of its own.
    mesh->setTransform(scene->getTransformRoot());
    for (const Vec3& v : vertices) {
        mesh->addVertex(v);
    }
    for (size_t k = 0; k < indices.size(); k += 3) {
        mesh->addFace(indices[k], indices[k + 1], indices[k + 2]);
    }
    // Comes after the last addFace, since the normals depend on the complete mesh.
    mesh->computeVertexNormals();
    scene->addObject(std::move(mesh));
    scene->addLight(std::make_unique<PointLight>(scene.get(), Vec3(5, 11, 7), Vec3(1, 0.95, 0.9)));
    aim(*scene, Vec3(0, 4.2, 8.5), Vec3(0, 2.0, 0), 40);
    return scene;
}

std::vector<Ray> primaryRays(const Scene& scene, int width) {
    const int height = imageHeightFor(width, scene.getCamera().getAspectRatio());
    std::vector<Ray> rays;
    rays.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            Ray ray;
            // Dividing by width and height keeps both coordinates in [0, 1). Rays are stored row
            // by row, so pixel (i, j) is at j * width + i.
            scene.getCamera().primaryRay(static_cast<double>(i) / width,
                                         static_cast<double>(j) / height, ray);
            rays.push_back(ray);
        }
    }
    return rays;
}

std::vector<Ray> shadowRays(const Scene& scene, const std::vector<Ray>& rays) {
    // The scene must have at least one light, as front() on an empty list is undefined.
    const Light& light = *scene.lights.front();
    std::vector<Ray> shadows;
    for (const Ray& ray : rays) {
        Intersection rec;
        if (scene.intersect(ray, rec, RenderSettings::batch(0))) {
            const Vec3 P = ray.at(rec.t);
            const Vec3 L = light.directionToLight(P);
            // Starts slightly off the surface, toward the light, so the ray does not hit the point
            // it leaves. Misses add nothing, so positions in the result do not match those in
            // rays.
            shadows.emplace_back(P + SurfaceEpsilon * L, L);
        }
    }
    return shadows;
}

std::string blobMeshText(int faces) {
    std::vector<Vec3> vertices;
    std::vector<int> indices;
    blobGeometry(faces, vertices, indices);
    std::ostringstream out;
    // Together with std::fixed below, this means seven digits after the decimal point; the integer
    // face indices are unaffected.
    out.precision(7);
    out << "ORV-raytracer 1.0\n"
           "trimesh {\n  material = { diffuse = (0.75, 0.45, 0.3); };\n  gennormals = true;\n"
           "  points = (\n";
    for (size_t k = 0; k < vertices.size(); ++k) {
        out << (k ? ",\n" : "") << "    (" << std::fixed << vertices[k].x << ", " << vertices[k].y
            << ", " << vertices[k].z << ")";
    }
    out << ");\n  faces = (\n";
    for (size_t k = 0; k < indices.size(); k += 3) {
        out << (k ? ",\n" : "") << "    (" << indices[k] << ", " << indices[k + 1] << ", "
            << indices[k + 2] << ")";
    }
    out << ");\n}\n";
    return out.str();
}

}  // namespace bench
