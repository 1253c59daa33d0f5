// Triangle and polygon mesh directives.
#include "parser/directives.h"
#include "parser/fields.h"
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

}  // namespace

void buildMesh(const std::string&, const Obj* body, Scene* scene, MaterialTable& namedMaterials,
               Transform* node) {
    std::unique_ptr<Material> material = containsField(body, "material")
                                             ? resolveMaterial(requireField(body, "material"),
                                                               namedMaterials)
                                             : std::make_unique<Material>();
    auto mesh = std::make_unique<Trimesh>(scene, std::move(material));
    mesh->setTransform(node);

    for (const auto& point : requireField(body, "points")->asTuple()) {
        mesh->addVertex(vec3FromTuple(point.get()));
    }
    const size_t vertexCount = mesh->vertices.size();
    for (const auto& faceValue : requireField(body, "faces")->asTuple()) {
        const ObjList& face = faceValue->asTuple();
        if (face.size() < 3) {
            throw ParseError("Faces must have at least 3 vertices.");
        }
        const int a = faceIndex(face[0]->asScalar(), vertexCount);
        int b = faceIndex(face[1]->asScalar(), vertexCount);
        for (size_t k = 2; k < face.size(); ++k) {
            const int c = faceIndex(face[k]->asScalar(), vertexCount);
            if (!mesh->addFace(a, b, c)) {
                throw ParseError("Bad face in trimesh.");
            }
            b = c;
        }
    }
    if (containsField(body, "gennormals") && requireField(body, "gennormals")->asBool()) {
        mesh->computeVertexNormals();
    }
    if (containsField(body, "materials")) {
        for (const auto& m : requireField(body, "materials")->asTuple()) {
            mesh->addMaterial(resolveMaterial(m.get(), namedMaterials));
        }
    }
    if (containsField(body, "normals")) {
        for (const auto& n : requireField(body, "normals")->asTuple()) {
            mesh->addNormal(vec3FromTuple(n.get()));
        }
    }
    if (auto problem = mesh->validate()) {
        throw ParseError(std::string(*problem));
    }
    mesh->updateWorldBounds();
    scene->addObject(std::move(mesh));
}
