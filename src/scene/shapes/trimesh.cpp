// Triangle meshes and the ray test of their faces.
#include "scene/shapes/trimesh.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/scene.h"
#include "util/worker_threads.h"

// Builds mesh triangles as scene objects inside arena blocks, while positions, normals and
// materials stay in the mesh and are read through each face's three indices. A ray test runs from
// localIntersect through record and intersectTriangle to finishLocal, which interpolates with the
// hit's weights. Making a face takes a place from TrimeshFaces, constructs the face there, gives
// the scene ownership and only then raises the count. Block sizes double, so number and address
// are worked out from each other without a pointer list.
TrimeshFace::TrimeshFace(Trimesh* mesh_, int a, int b, int c) : mesh(mesh_), vertexIndex{a, b, c} {}

TriangleRecord TrimeshFace::record() const {
    return TriangleRecord::of(mesh->vertices[vertexIndex[0]], mesh->vertices[vertexIndex[1]],
                              mesh->vertices[vertexIndex[2]]);
}

const Material& TrimeshFace::getMaterial() const {
    return materialSlot == 0 ? mesh->getMaterial() : mesh->keptMaterial(materialSlot);
}

void TrimeshFace::setMaterial(std::unique_ptr<Material> m) {
    mesh->setFaceMaterial(*this, std::move(m));
}

Bounds TrimeshFace::localBounds() const {
    const Vec3& A = mesh->vertices[vertexIndex[0]];
    const Vec3& B = mesh->vertices[vertexIndex[1]];
    const Vec3& C = mesh->vertices[vertexIndex[2]];
    // The box starts as the single point A, so the loop only has to fold in B and C. A triangle
    // lying in the plane z = 2 gets min and max both 2 there, a box of no thickness.
    Bounds b(A, A);
    for (int i = 0; i < 3; ++i) {
        b.min[i] = std::fmin(b.min[i], std::fmin(B[i], C[i]));
        b.max[i] = std::fmax(b.max[i], std::fmax(B[i], C[i]));
    }
    return b;
}

bool TrimeshFace::localIntersect(const Ray& ray, Intersection& hitRecord) const {
    const TriangleRecord r = record();
    TriangleHit hit;
    // A miss returns before hitRecord is touched, so the caller's record keeps what it held.
    if (!intersectTriangle(r, ray, hit)) {
        return false;
    }
    finishLocal(r, hit, hitRecord);
    return true;
}

void TrimeshFace::finishLocal(const TriangleRecord& r, const TriangleHit& hit,
                              Intersection& hitRecord) const {
    const int i0 = vertexIndex[0];
    const int i1 = vertexIndex[1];
    const int i2 = vertexIndex[2];
    hitRecord.t = hit.t;
    if (!mesh->normals.empty()) {
        // A blend of unit normals is shorter than unit length: (1, 0, 0) and (0, 1, 0) at half
        // weight each give (0.5, 0.5, 0), about 0.71 long, so it is normalised again.
        hitRecord.N = normalize(hit.alpha * mesh->normals[i0] + hit.beta * mesh->normals[i1] +
                                hit.gamma * mesh->normals[i2]);
    } else {
        hitRecord.N = r.unitNormal;
    }
    hitRecord.object = this;
    if (!mesh->materials.empty()) {
        Material blended = hit.alpha * *mesh->materials[i0];
        blended += hit.beta * *mesh->materials[i1];
        blended += hit.gamma * *mesh->materials[i2];
        hitRecord.setMaterial(blended);
    }
}

std::size_t TrimeshFaces::indexOf(const TrimeshFace* face) const {
    std::size_t first = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const std::size_t blockSize = FirstBlock << k;
        // Compared as addresses: the block is one array, the face may be in another.
        const auto begin = reinterpret_cast<std::uintptr_t>(blocks[k]);
        const auto place = reinterpret_cast<std::uintptr_t>(face);
        if (place >= begin && place < begin + blockSize * sizeof(TrimeshFace)) {
            // first counts the faces in the blocks before this one. The sixth place of block 1
            // gives 16 + 5 = 21.
            const std::size_t i = first + (place - begin) / sizeof(TrimeshFace);
            // A block may have places reserved but not yet counted; an address there is answered
            // as not found.
            return i < count ? i : count;
        }
        first += blockSize;
    }
    return count;
}

const SourceOrigin* TrimeshFace::sourceOrigin() const { return mesh->sourceOrigin(); }

long TrimeshFace::partNumber() const { return static_cast<long>(mesh->faces.indexOf(this)); }

void* TrimeshFaces::nextPlace(ObjectArena& arena) {
    // Blocks of 16, 32 and 64 faces hold 16 * (8 - 1) = 112. With no blocks the capacity is 0, so
    // the first face takes the first block.
    const std::size_t capacity = FirstBlock * ((std::size_t(1) << blocks.size()) - 1);
    if (count == capacity) {
        const std::size_t faces = FirstBlock << blocks.size();
        blocks.push_back(static_cast<TrimeshFace*>(
            arena.allocate(faces * sizeof(TrimeshFace), alignof(TrimeshFace))));
    }
    // Adding the first block's size makes the top bit of g name the block and the rest the place
    // in it. For count 20, g is 36, its top bit is bit 5, so k = 1 and the place is 36 - 32 = 4. g
    // is at least 16, so the bit count never sees zero.
    const std::size_t g = count + FirstBlock;
    const int k = 63 - __builtin_clzll(g) - FirstBlockBits;
    return blocks[k] + (g - (FirstBlock << k));
}

// total includes the faces already made. From no blocks, a total of 100 takes three, as the
// capacity grows 16, 48, 112; a total that already fits takes nothing.
void TrimeshFaces::reserve(ObjectArena& arena, std::size_t total) {
    while (FirstBlock * ((std::size_t(1) << blocks.size()) - 1) < total) {
        const std::size_t faces = FirstBlock << blocks.size();
        blocks.push_back(static_cast<TrimeshFace*>(
            arena.allocate(faces * sizeof(TrimeshFace), alignof(TrimeshFace))));
    }
}

Trimesh::~Trimesh() = default;

void Trimesh::setMaterial(std::unique_ptr<Material> m) {
    // The faces that read the mesh's material go on reading the same one, kept once for all.
    bool read = false;
    for (const TrimeshFace* face : faces) {
        read = read || face->materialSlot == 0;
    }
    if (read) {
        // Marked as shared, so that setFaceMaterial on one of these faces makes a new slot and
        // leaves the others' material alone.
        const uint32_t slot = keep(std::move(material), false);
        for (TrimeshFace* face : faces) {
            if (face->materialSlot == 0) {
                face->materialSlot = slot;
            }
        }
    }
    material = std::move(m);
}

void Trimesh::setFaceMaterial(TrimeshFace& face, std::unique_ptr<Material> m) {
    if (face.materialSlot != 0 && kept[face.materialSlot - 1].ownedByOneFace) {
        // Only this face reads the slot, so it is reused. The old material is destroyed here,
        // which ends any reference getMaterial gave to it.
        kept[face.materialSlot - 1].material = std::move(m);
    } else {
        face.materialSlot = keep(std::move(m), true);
    }
}

uint32_t Trimesh::keep(std::unique_ptr<Material> m, bool ownedByOneFace) {
    kept.push_back(Kept{std::move(m), ownedByOneFace});
    // The size after the push is the index plus one: the first kept material gets slot 1, leaving
    // 0 to mean the mesh's current one.
    return static_cast<uint32_t>(kept.size());
}

bool Trimesh::addFace(int a, int b, int c) {
    const int count = static_cast<int>(vertices.size());
    if (a < 0 || a >= count || b < 0 || b >= count || c < 0 || c >= count) {
        return false;
    }
    void* place = faces.nextPlace(scene->objectArena);
    std::unique_ptr<TrimeshFace> face(new (place) TrimeshFace(this, a, b, c));
    face->setTransform(transform);
    scene->addObject(std::move(face));
    // Counted last, so walking the list never reaches a place with no finished face.
    faces.add();
    return true;
}

void Trimesh::addFaces(const int* corners, std::size_t count) {
    const std::size_t first = faces.size();
    // The blocks come from the arena in the order single faces would take them; the faces in
    // them and their places in the scene's list are then filled in on the worker threads.
    faces.reserve(scene->objectArena, first + count);
    std::vector<std::unique_ptr<Geometry>>& objects = scene->objects;
    const std::size_t base = objects.size();
    // Sized before the threads start: each worker then writes only its own entries, and the list
    // cannot move under them.
    objects.resize(base + count);
    constexpr std::size_t Chunk = 8192;
    forEachChunkOnThreads(count, Chunk, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            TrimeshFace* face = new (faces.placeOf(first + k))
                TrimeshFace(this, corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]);
            face->setTransform(transform);
            objects[base + k].reset(face);
        }
    });
    // Relies on the call above returning only when every chunk is done, since counted faces are
    // taken as constructed.
    faces.add(count);
}

void Trimesh::computeVertexNormals() {
    normals.resize(vertices.size());
    std::vector<int> uses(vertices.size(), 0);
    // Each face's unit normal and corners, worked out on all cores; then the sums, in face
    // order on this thread, so that every vertex adds up its faces' normals in that order.
    // The arrays are left unset (the threads write every element), so that their pages are
    // first touched on the threads too.
    const std::size_t count = faces.size();
    const std::unique_ptr<double[]> unit(new double[3 * count]);
    const std::unique_ptr<int[]> corners(new int[3 * count]);
    constexpr std::size_t Chunk = 4096;
    forEachChunkOnThreads(count, Chunk, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            const TrimeshFace* face = faces[k];
            const Vec3& A = vertices[face->vertexIndex[0]];
            const Vec3& B = vertices[face->vertexIndex[1]];
            const Vec3& C = vertices[face->vertexIndex[2]];
            // The same edge order as TriangleRecord::of, so vertex normals lie on the side from
            // which rays can hit the face.
            const Vec3 n = normalize(cross(B - A, C - A));
            for (int i = 0; i < 3; ++i) {
                unit[3 * k + i] = n[i];
                corners[3 * k + i] = face->vertexIndex[i];
            }
        }
    });
    // Floating-point sums depend on their order, so adding here on one thread keeps the result
    // independent of how the chunks were scheduled.
    for (std::size_t k = 0; k < count; ++k) {
        const Vec3 n(unit[3 * k], unit[3 * k + 1], unit[3 * k + 2]);
        // A face of zero area has no normal (0/0): skip it, so no NaN reaches the vertices.
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            const int v = corners[3 * k + i];
            normals[v] += n;
            ++uses[v];
        }
    }
    for (std::size_t v = 0; v < normals.size(); ++v) {
        if (uses[v] != 0) {
            // The average is not made unit length: (0, 0, 1) and (1, 0, 0) give (0.5, 0, 0.5).
            // finishLocal normalises after interpolating.
            normals[v] /= uses[v];
        }
    }
}

// finishLocal indexes both arrays by vertex number once they are not empty, so a partly filled one
// must be reported. Materials are checked first, and their message wins if both are wrong.
std::optional<std::string> Trimesh::validate() const {
    if (!materials.empty() && materials.size() != vertices.size()) {
        return std::string("Bad Trimesh: Wrong number of materials.");
    }
    if (!normals.empty() && normals.size() != vertices.size()) {
        return std::string("Bad Trimesh: Wrong number of normals.");
    }
    return std::nullopt;
}
