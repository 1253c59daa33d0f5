// Triangle meshes and the ray test of their faces.
#include "scene/shapes/trimesh.h"

#include <cfloat>
#include <cmath>

#include "scene/scene.h"

TrimeshFace::TrimeshFace(Scene* scene_, const Trimesh* mesh_, int a, int b, int c)
    : SceneObject(scene_), mesh(mesh_), vertexIndex{a, b, c} {
    const Vec3& A = mesh->vertices[a];
    const Vec3 m = cross(mesh->vertices[b] - A, mesh->vertices[c] - A);
    degenerate = m.x == 0 && m.y == 0 && m.z == 0;
    if (degenerate) {
        return;
    }
    unitNormal = normalize(m);
    // Projection axis: the largest component of n, compared in single precision.
    float largest = FLT_MIN;
    for (int i = 0; i < 3; ++i) {
        const float comp = std::fabs(static_cast<float>(unitNormal[i]));
        if (comp > largest) {
            largest = comp;
            projectionAxis = i;
        }
    }
    crossOnAxis = m[projectionAxis];
}

const Material& TrimeshFace::getMaterial() const { return own ? *own : mesh->getMaterial(); }

void TrimeshFace::keepMaterial() {
    if (!own) {
        own = std::make_unique<Material>(mesh->getMaterial());
    }
}

Bounds TrimeshFace::localBounds() const {
    const Vec3& A = mesh->vertices[vertexIndex[0]];
    const Vec3& B = mesh->vertices[vertexIndex[1]];
    const Vec3& C = mesh->vertices[vertexIndex[2]];
    Bounds b(A, A);
    for (int i = 0; i < 3; ++i) {
        b.min[i] = std::fmin(b.min[i], std::fmin(B[i], C[i]));
        b.max[i] = std::fmax(b.max[i], std::fmax(B[i], C[i]));
    }
    return b;
}

bool TrimeshFace::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    const int i0 = vertexIndex[0];
    const int i1 = vertexIndex[1];
    const int i2 = vertexIndex[2];
    const Vec3& A = mesh->vertices[i0];
    const Vec3& P = ray.origin;
    const Vec3& d = ray.direction;

    if (degenerate) {
        return false;
    }
    const Vec3& n = unitNormal;
    const double dn = dot(n, d);
    // One-sided: only rays arriving against n. Written so that a normal that is not a
    // number (a cross product too small to normalise) rejects the ray too.
    if (!(dn <= -SurfaceEpsilon)) {
        return false;
    }
    const Vec3 PA = P - A;
    const double t = -dot(n, PA) / dn;
    if (!(t >= SurfaceEpsilon)) {
        return false;
    }
    const Vec3 q = PA + t * d;
    const Vec3 e1 = mesh->vertices[i1] - A;
    const Vec3 e2 = mesh->vertices[i2] - A;
    const int k = projectionAxis;
    const double beta = cross(q, e2)[k] / crossOnAxis;
    const double gamma = cross(e1, q)[k] / crossOnAxis;
    const double alpha = 1 - beta - gamma;
    // Edges and vertices belong to the triangle.
    if (alpha < 0 || beta < 0 || beta > 1 || gamma < 0 || gamma > 1) {
        return false;
    }

    hitRecord.t = static_cast<double>(static_cast<float>(t));
    if (!mesh->normals.empty()) {
        hitRecord.N = normalize(alpha * mesh->normals[i0] + beta * mesh->normals[i1] +
                                gamma * mesh->normals[i2]);
    } else {
        hitRecord.N = n;
    }
    hitRecord.object = this;
    if (!mesh->materials.empty()) {
        Material blended = alpha * *mesh->materials[i0];
        blended += beta * *mesh->materials[i1];
        blended += gamma * *mesh->materials[i2];
        hitRecord.setMaterial(blended);
    }
    return true;
}

Trimesh::~Trimesh() = default;

void Trimesh::setMaterial(std::unique_ptr<Material> m) {
    for (TrimeshFace* face : faces) {
        face->keepMaterial();
    }
    material = std::move(m);
}

bool Trimesh::addFace(int a, int b, int c) {
    const int count = static_cast<int>(vertices.size());
    if (a < 0 || a >= count || b < 0 || b >= count || c < 0 || c >= count) {
        return false;
    }
    auto face = std::make_unique<TrimeshFace>(scene, this, a, b, c);
    face->setTransform(transform);
    faces.push_back(face.get());
    face->updateWorldBounds();
    scene->addObject(std::move(face));
    return true;
}

void Trimesh::computeVertexNormals() {
    normals.resize(vertices.size());
    std::vector<int> uses(vertices.size(), 0);
    for (const TrimeshFace* face : faces) {
        const Vec3& A = vertices[face->vertexIndex[0]];
        const Vec3& B = vertices[face->vertexIndex[1]];
        const Vec3& C = vertices[face->vertexIndex[2]];
        const Vec3 n = normalize(cross(B - A, C - A));
        // A face of zero area has no normal (0/0): skip it, so no NaN reaches the vertices.
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) {
            continue;
        }
        for (int v : face->vertexIndex) {
            normals[v] += n;
            ++uses[v];
        }
    }
    for (std::size_t v = 0; v < normals.size(); ++v) {
        if (uses[v] != 0) {
            normals[v] /= uses[v];
        }
    }
}

std::optional<std::string> Trimesh::validate() const {
    if (!materials.empty() && materials.size() != vertices.size()) {
        return std::string("Bad Trimesh: Wrong number of materials.");
    }
    if (!normals.empty() && normals.size() != vertices.size()) {
        return std::string("Bad Trimesh: Wrong number of normals.");
    }
    return std::nullopt;
}
