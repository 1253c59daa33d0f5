// Geometry and transform directives: primitives placed under nested transforms.
#include <cmath>
#include <sstream>

#include "parser/directives.h"
#include "parser/fields.h"
#include "scene/shapes/box.h"
#include "scene/shapes/cone.h"
#include "scene/shapes/cylinder.h"
#include "scene/shapes/sphere.h"
#include "scene/shapes/square.h"

namespace {

// makeChild, with an inverse that does not exist reported like any other scene error.
Transform* childOf(Transform* node, const Mat4& local, const std::string& keyword) {
    // A scale with a zero factor, such as (1, 0, 1), flattens space and has no inverse, so it ends
    // up in this handler.
    try {
        return node->makeChild(local);
    } catch (const SingularMatrixException&) {
        // No offset is given here, since only the matrix is known. When the directive came through
        // buildGeometryValue, its catch passes the directive's own position to locate.
        throw ParseError("Singular transform in " + keyword + ": the matrix cannot be inverted.");
    }
}

const ObjList& transformTuple(const std::string& keyword, const Obj* body) {
    // A directive written as a bare word arrives with a null body, which must be refused before
    // asTuple is called on it.
    if (body == nullptr) {
        throw ParseError("No info for " + keyword);
    }
    return body->asTuple();
}

// The rotation about axis by angle; an axis without a direction is refused at where.
Mat4 rotation(Vec3 axis, double angle, const Obj* where) {
    const double len = length(axis);
    // Written as !(len > 0) rather than len <= 0 so that a not-a-number length is refused too;
    // isfinite then refuses an infinite one.
    if (!(len > 0) || !std::isfinite(len)) {
        throw ParseError("Zero-length or invalid rotation axis.", where->sourceOffset());
    }
    const Vec3 u = normalize(axis);
    // The angle goes to cos and sin as it is, so it is in radians. The matrix below is the
    // axis-angle formula: for axis (0, 0, 1) and a quarter turn, c = 0, s = 1 and t = 1, its first
    // row is (0, -1, 0, 0) and its second (1, 0, 0, 0), which carries the x axis onto the y axis.
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return Mat4({t * u.x * u.x + c, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y, 0},
                {t * u.x * u.y + s * u.z, t * u.y * u.y + c, t * u.y * u.z - s * u.x, 0},
                {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, t * u.z * u.z + c, 0},
                {0, 0, 0, 1});
}

std::string printed(const Obj* value) {
    std::ostringstream s;
    value->printTo(s);
    return s.str();
}

// keyword is the directive's word as a literal, which the object keeps.
void place(std::unique_ptr<MaterialSceneObject> object, ObjectSink& objects, Transform* node,
           const char* keyword, std::size_t at, SourceOrigin& origin) {
    object->setTransform(node);
    origin.keyword = keyword;
    origin.offset = at;
    // Keyword and offset are filled in before this move. Afterwards the caller's origin is spent,
    // so it serves for one object.
    object->origin = std::move(origin);
    objects.push_back(std::move(object));
}

}  // namespace

// A transform keyword makes a child of node and hands the last element of its tuple to
// buildGeometryValue, which calls back here with that child. In a translate around a scale around
// a sphere, the sphere therefore gets the scale's node, itself a child of the translate's. Other
// keywords end the recursion by building a shape or a mesh.
void buildGeometry(const std::string& keyword, const Obj* body, Scene* scene,
                   MaterialTable& namedMaterials, Transform* node, ObjectSink* objects,
                   std::size_t at) {
    if (keyword == "translate") {
        const ObjList& t = transformTuple(keyword, body);
        // The size is checked before the elements are indexed: three offsets, then the object they
        // apply to.
        checkTupleSize(t, 4, body);
        const double x = t[0]->asScalar(), y = t[1]->asScalar(), z = t[2]->asScalar();
        const Mat4 m({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}, {0, 0, 0, 1});
        buildGeometryValue(t[3].get(), scene, namedMaterials, childOf(node, m, keyword), objects);
        return;
    }
    if (keyword == "rotate") {
        const ObjList& t = transformTuple(keyword, body);
        checkTupleSize(t, 5, body);
        const Vec3 axis(t[0]->asScalar(), t[1]->asScalar(), t[2]->asScalar());
        const Mat4 m = rotation(axis, t[3]->asScalar(), body);
        buildGeometryValue(t[4].get(), scene, namedMaterials, childOf(node, m, keyword), objects);
        return;
    }
    if (keyword == "scale") {
        const ObjList& t = transformTuple(keyword, body);
        double sx, sy, sz;
        const Obj* element;
        // Two forms are accepted: (2, object) scales all three axes by 2, and (1, 2, 3, object)
        // scales each by its own factor. Any other length is checked against 4.
        if (t.size() == 2) {
            sx = sy = sz = t[0]->asScalar();
            element = t[1].get();
        } else {
            checkTupleSize(t, 4, body);
            sx = t[0]->asScalar();
            sy = t[1]->asScalar();
            sz = t[2]->asScalar();
            element = t[3].get();
        }
        const Mat4 m({sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, sz, 0}, {0, 0, 0, 1});
        buildGeometryValue(element, scene, namedMaterials, childOf(node, m, keyword), objects);
        return;
    }
    if (keyword == "transform") {
        const ObjList& t = transformTuple(keyword, body);
        checkTupleSize(t, 5, body);
        const ObjList* rows[4];
        for (int i = 0; i < 4; ++i) {
            rows[i] = &t[i]->asTuple();
        }
        // The lengths are checked before the copy below, which reads four numbers from each row
        // without looking at its size.
        for (int i = 0; i < 4; ++i) {
            checkTupleSize(*rows[i], 4, t[i].get());
        }
        Mat4 m;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                m.row[i][j] = (*rows[i])[j]->asScalar();
            }
        }
        buildGeometryValue(t[4].get(), scene, namedMaterials, childOf(node, m, keyword), objects);
        return;
    }
    // Meshes leave before the material lookup below because theirs is optional. They are not given
    // the sink either: buildMesh adds the mesh to the scene itself.
    if (keyword == "trimesh" || keyword == "polymesh") {
        buildMesh(keyword, body, scene, namedMaterials, node, at);
        return;
    }

    // A null sink means that the shape goes straight into the scene's own list.
    ObjectSink& out = objects != nullptr ? *objects : scene->objects;
    SourceOrigin origin;
    // The material is resolved before the keyword is matched, so an unknown word whose material
    // cannot be resolved is reported for the material, not as an unrecognized object.
    std::unique_ptr<Material> material =
        resolveMaterial(requireField(body, "material"), namedMaterials, &origin);
    // This moves origin away, so it may run only once per call; the exclusive branches below see
    // to that.
    const auto put = [&](std::unique_ptr<MaterialSceneObject> object, const char* word) {
        place(std::move(object), out, node, word, at, origin);
    };
    if (keyword == "sphere") {
        put(std::make_unique<Sphere>(scene, std::move(material)), "sphere");
    } else if (keyword == "box") {
        put(std::make_unique<Box>(scene, std::move(material)), "box");
    } else if (keyword == "square") {
        put(std::make_unique<Square>(scene, std::move(material)), "square");
    } else if (keyword == "cylinder") {
        auto cylinder = std::make_unique<Cylinder>(scene, std::move(material));
        cylinder->capped = true;
        put(std::move(cylinder), "cylinder");
    } else if (keyword == "cone") {
        // These values stand for fields left out: a cone with only a material is capped, has
        // height 1 and narrows from radius 1 to a point.
        double height = 1.0, bottomRadius = 1.0, topRadius = 0.0;
        bool capped = true;
        if (containsField(body, "height")) {
            height = requireField(body, "height")->asScalar();
        }
        optionalScalar(body, "bottom_radius", bottomRadius);
        optionalScalar(body, "top_radius", topRadius);
        optionalBool(body, "capped", capped);
        put(std::make_unique<Cone>(scene, std::move(material), height, bottomRadius, topRadius,
                                   capped),
            "cone");
    } else {
        throw ParseError("Unrecognized object: " + keyword);
    }
}

void buildGeometryValue(const Obj* value, Scene* scene, MaterialTable& namedMaterials,
                        Transform* node, ObjectSink* objects) {
    try {
        const std::string type = value->typeName();
        // A bare word has no body, so null is passed on; a named value brings its child as the
        // body.
        if (type == "id") {
            buildGeometry(value->asId(), nullptr, scene, namedMaterials, node, objects,
                          value->sourceOffset());
        } else if (type == "named") {
            buildGeometry(value->nameText(), value->childValue(), scene, namedMaterials, node,
                          objects, value->sourceOffset());
        } else {
            throw ParseError("Unknown input object " + printed(value));
        }
    } catch (ParseError& e) {
        // A fault that no value inside the directive stands for is the directive's own, such
        // as a missing body or a transform that cannot be inverted.
        e.locate(value->sourceOffset());
        // The bare throw passes on the same exception that locate was called on. With nested
        // transforms, the handler of the innermost directive runs first and the outer ones follow.
        throw;
    }
}
