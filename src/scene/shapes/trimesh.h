// Triangle meshes: the mesh holds the shared per-vertex data, each face is a scene object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/object_arena.h"
#include "scene/scene_element.h"
#include "scene/triangle_record.h"

class Trimesh;

/// One triangle of a mesh. It reads positions, normals and materials from the mesh at every
/// test and works in the mesh's local coordinates (its transform is the mesh's). Its material
/// is the one the mesh had when the face was made: read from the mesh, not copied, so that a
/// million faces do not carry a million equal materials; when the mesh's material is
/// replaced, the mesh keeps the old one for the faces made before. Faces live in their mesh's
/// blocks, made by Trimesh::addFace only.
class TrimeshFace final : public SceneObject {
public:
    /// The mesh whose arrays the face reads; not owned, outlives the face.
    Trimesh* mesh;
    /// Indices into the mesh's arrays; their order fixes the front side.
    int vertexIndex[3];

private:
    friend class Trimesh;
    /// 0: the mesh's material; k > 0: the mesh's kept material k - 1.
    uint32_t materialSlot = 0;

    TrimeshFace(Trimesh* mesh, int a, int b, int c);

public:
    /// Faces are made in place, in their mesh's blocks; deleting one only ends its life.
    static void* operator new(std::size_t, void* place) { return place; }
    static void operator delete(void*, void*) {}
    static void operator delete(void*) {}

    /// The face's own material if it has one, otherwise the mesh's.
    const Material& getMaterial() const override;
    void setMaterial(std::unique_ptr<Material> m) override;

    /// One-sided test (intersectTriangle): hit only by rays arriving against the normal of the
    /// counter-clockwise vertex order. t is recorded rounded to single precision; with
    /// per-vertex materials the record gets the interpolated material.
    bool localIntersect(const Ray& ray, Intersection& hitRecord) const override;
    bool hasLocalBounds() const override { return true; }
    /// The component-wise minimum and maximum of the three vertex positions.
    Bounds localBounds() const override;
    /// The mesh's: a face keeps no place of its own.
    const SourceOrigin* sourceOrigin() const override;
    /// The face's number in its mesh, from 0 in creation order.
    long partNumber() const override;

    /// The triangle of the face's three vertex positions, in the mesh's local coordinates
    /// (node left unset).
    TriangleRecord record() const;
    /// The local record of a hit intersectTriangle found on record(): t, the normal
    /// (interpolated from per-vertex normals where the mesh has them), this face, and the
    /// interpolated material where the mesh has per-vertex materials. localIntersect finishes
    /// its hits through here, and so does a search that tests the record itself.
    void finishLocal(const TriangleRecord& record, const TriangleHit& hit,
                     Intersection& hitRecord) const;
};

/// A mesh's faces in creation order, in blocks of 16, 32, 64 ... faces taken from the scene's
/// object arena: no list of pointers beside them, and a face's place follows from its number.
class TrimeshFaces {
public:
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    TrimeshFace* operator[](std::size_t i) const {
        const std::size_t g = i + FirstBlock;
        const int k = 63 - __builtin_clzll(g) - FirstBlockBits;
        return blocks[k] + (g - (FirstBlock << k));
    }
    /// The number of the face, from 0 in creation order; size() when it is not one of these.
    std::size_t indexOf(const TrimeshFace* face) const;
    TrimeshFace* front() const { return (*this)[0]; }

    class Iterator {
    public:
        Iterator(const TrimeshFaces* list_, std::size_t i_) : list(list_), i(i_) {}
        TrimeshFace* operator*() const { return (*list)[i]; }
        Iterator& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i != other.i; }

    private:
        const TrimeshFaces* list;
        std::size_t i;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count); }

    /// Room for the next face, in a new block from arena when the last is full; add counts
    /// the face made there.
    void* nextPlace(ObjectArena& arena);
    void add() { ++count; }
    /// Takes from arena, in the order nextPlace would, the blocks that room for total faces
    /// needs; the faces are then made in the places placeOf gives and counted with add(n).
    void reserve(ObjectArena& arena, std::size_t total);
    void* placeOf(std::size_t i) const { return (*this)[i]; }
    void add(std::size_t n) { count += n; }

private:
    static constexpr int FirstBlockBits = 4;
    static constexpr std::size_t FirstBlock = std::size_t(1) << FirstBlockBits;
    /// Block k holds FirstBlock << k faces.
    std::vector<TrimeshFace*> blocks;
    std::size_t count = 0;
};

/// The mesh itself is never hit and has no box; its faces are separate scene objects that
/// addFace hands to the scene. Its own material is the material of every face made from it.
class Trimesh : public MaterialSceneObject {
public:
    /// Vertex positions in the mesh's local coordinates.
    std::vector<Vec3> vertices;
    /// The faces in creation order; owned by the scene, in its object arena.
    TrimeshFaces faces;
    /// Per-vertex normals: empty, or one per vertex.
    std::vector<Vec3> normals;
    /// Per-vertex materials, owned: empty, or one per vertex.
    std::vector<std::unique_ptr<Material>> materials;

    using MaterialSceneObject::MaterialSceneObject;
    /// Releases the per-vertex materials; never the faces.
    ~Trimesh() override;

    bool canBeHit() const override { return false; }
    bool partsBlendMaterials() const override { return !materials.empty(); }
    /// Replaces the mesh's material; the faces made so far keep the one they had.
    void setMaterial(std::unique_ptr<Material> m) override;
    /// A kept material by its slot (k > 0).
    const Material& keptMaterial(uint32_t slot) const { return *kept[slot - 1].material; }
    /// Gives the face the material of its own.
    void setFaceMaterial(TrimeshFace& face, std::unique_ptr<Material> m);

    void addVertex(const Vec3& position) { vertices.push_back(position); }
    /// Creates a face (the mesh's material and transform) in the scene's object arena and
    /// adds it to the scene. False, creating nothing, if an index names no vertex.
    bool addFace(int a, int b, int c);
    /// Makes count faces at once, as count calls of addFace would in order: face k has the
    /// corners corners[3k], corners[3k + 1] and corners[3k + 2], each of which must name a
    /// vertex. The faces' objects are made on the worker threads.
    void addFaces(const int* corners, std::size_t count);
    /// Per-vertex normals as the plain average of the unit normals of the faces using each
    /// vertex; a vertex used by no face gets (0, 0, 0). A face of zero area has no normal:
    /// it is skipped and does not count as a use of its vertices.
    void computeVertexNormals();
    void addMaterial(std::unique_ptr<Material> vertexMaterial) {
        materials.push_back(std::move(vertexMaterial));
    }
    /// Stored unchanged, not normalised.
    void addNormal(const Vec3& normal) { normals.push_back(normal); }
    /// The first inconsistency as the message of a parse error, or none.
    std::optional<std::string> validate() const;

private:
    struct Kept {
        std::unique_ptr<Material> material;
        /// Whether one face reads it as its own, rather than every face made before it.
        bool ownedByOneFace;
    };
    /// Materials faces read in place of the mesh's: the mesh's earlier ones and faces' own.
    std::vector<Kept> kept;

    /// Keeps a material for faces to read and returns its slot.
    uint32_t keep(std::unique_ptr<Material> m, bool ownedByOneFace);
};
