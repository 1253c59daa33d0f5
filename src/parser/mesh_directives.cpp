// Triangle and polygon mesh directives.
#include <algorithm>
#include <vector>

#include "parser/directives.h"
#include "parser/fields.h"
#include "parser/number_tuples.h"
#include "scene/shapes/trimesh.h"

namespace {

// A face index is the number truncated toward zero. One that names no vertex, including
// values beyond the range of an int and not-a-number, becomes -1, which addFace refuses, so
// no out-of-range value is ever converted.
int faceIndex(double v, size_t vertexCount) {
    if (!(v > -1.0 && v < static_cast<double>(vertexCount))) {
        return -1;
    }
    return static_cast<int>(v);
}

// The flat form the reader gives a list of number tuples, or null for any other value. Such a
// list is read here straight from its arrays, with the checks and messages of the values.
const NumberTuplesObj* flatTuples(const Obj* value) {
    return dynamic_cast<const NumberTuplesObj*>(value);
}

void badTupleSize(size_t size, size_t offset) {
    throw ParseError("Bad tuple size " + std::to_string(size) + ", expected 3", offset);
}

// Adds vertex positions or normals to the mesh, one per 3-tuple of the list.
template <class Add>
void addVectors(const Obj* list, Add add) {
    if (const NumberTuplesObj* flatList = flatTuples(list)) {
        const NumberTupleList* flat = &flatList->tuples();
        for (size_t k = 0; k < flat->count(); ++k) {
            if (flat->sizeOf(k) != 3) {
                badTupleSize(flat->sizeOf(k), flatList->elementOffset(k));
            }
            const double* v = flat->numbersOf(k);
            add(Vec3(v[0], v[1], v[2]));
        }
        return;
    }
    for (const auto& element : list->asTuple()) {
        add(vec3FromTuple(element.get()));
    }
}

void addFaces(const Obj* list, Trimesh& mesh, Scene& scene) {
    const size_t vertexCount = mesh.vertices.size();
    if (const NumberTuplesObj* flatList = flatTuples(list)) {
        const NumberTupleList* flat = &flatList->tuples();
        // Room in the scene's list for the triangles of faces of three or more corners and the
        // mesh after them, so that the list is not copied over and over as a large mesh grows.
        size_t triangles = 0;
        for (size_t k = 0; k < flat->count(); ++k) {
            triangles += std::max<size_t>(flat->sizeOf(k), 2) - 2;
        }
        scene.objects.reserve(scene.objects.size() + triangles + 1);
        // The triangles' corners, checked in order as each addFace checks its own; the faces
        // up to the first fault are then made at once.
        std::vector<int> corners;
        corners.reserve(3 * triangles);
        const auto names = [vertexCount](int v) {
            return v >= 0 && static_cast<size_t>(v) < vertexCount;
        };
        const auto fail = [&](const char* message, size_t k) {
            mesh.addFaces(corners.data(), corners.size() / 3);
            throw ParseError(message, flatList->elementOffset(k));
        };
        for (size_t k = 0; k < flat->count(); ++k) {
            const size_t n = flat->sizeOf(k);
            if (n < 3) {
                fail("Faces must have at least 3 vertices.", k);
            }
            const double* index = flat->numbersOf(k);
            const int a = faceIndex(index[0], vertexCount);
            int b = faceIndex(index[1], vertexCount);
            for (size_t i = 2; i < n; ++i) {
                const int c = faceIndex(index[i], vertexCount);
                if (!names(a) || !names(b) || !names(c)) {
                    fail("Bad face in trimesh.", k);
                }
                corners.push_back(a);
                corners.push_back(b);
                corners.push_back(c);
                b = c;
            }
        }
        mesh.addFaces(corners.data(), corners.size() / 3);
        return;
    }
    for (const auto& faceValue : list->asTuple()) {
        const ObjList& face = faceValue->asTuple();
        if (face.size() < 3) {
            throw ParseError("Faces must have at least 3 vertices.", faceValue->sourceOffset());
        }
        const int a = faceIndex(face[0]->asScalar(), vertexCount);
        int b = faceIndex(face[1]->asScalar(), vertexCount);
        for (size_t k = 2; k < face.size(); ++k) {
            const int c = faceIndex(face[k]->asScalar(), vertexCount);
            if (!mesh.addFace(a, b, c)) {
                throw ParseError("Bad face in trimesh.", faceValue->sourceOffset());
            }
            b = c;
        }
    }
}

}  // namespace

void buildMesh(const std::string& keyword, const Obj* body, Scene* scene,
               MaterialTable& namedMaterials, Transform* node, std::size_t at) {
    SourceOrigin origin;
    std::unique_ptr<Material> material =
        containsField(body, "material")
            ? resolveMaterial(requireField(body, "material"), namedMaterials, &origin)
            : std::make_unique<Material>();
    auto mesh = std::make_unique<Trimesh>(scene, std::move(material));
    mesh->setTransform(node);
    origin.keyword = keyword == "polymesh" ? "polymesh" : "trimesh";
    origin.offset = at;
    mesh->origin = std::move(origin);

    const Obj* points = requireField(body, "points");
    if (const NumberTuplesObj* flat = flatTuples(points)) {
        mesh->vertices.reserve(flat->tuples().count());
    }
    addVectors(points, [&](const Vec3& p) { mesh->addVertex(p); });
    addFaces(requireField(body, "faces"), *mesh, *scene);
    if (containsField(body, "gennormals") && requireField(body, "gennormals")->asBool()) {
        mesh->computeVertexNormals();
    }
    const Obj* materials = nullptr;
    if (containsField(body, "materials")) {
        materials = requireField(body, "materials");
        for (const auto& m : materials->asTuple()) {
            mesh->addMaterial(resolveMaterial(m.get(), namedMaterials));
        }
    }
    const Obj* normals = nullptr;
    if (containsField(body, "normals")) {
        normals = requireField(body, "normals");
        addVectors(normals, [&](const Vec3& n) { mesh->addNormal(n); });
    }
    if (auto problem = mesh->validate()) {
        // The list of the wrong length is where the mesh goes wrong; materials are checked
        // first.
        const bool materialsWrong =
            !mesh->materials.empty() && mesh->materials.size() != mesh->vertices.size();
        const Obj* list = materialsWrong ? materials : normals;
        throw ParseError(std::string(*problem),
                         list == nullptr ? NoSourceOffset : list->sourceOffset());
    }
    scene->addObject(std::move(mesh));
}
