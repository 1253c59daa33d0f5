// Material, camera and light directives.
#include <cmath>

#include "parser/directives.h"
#include "parser/fields.h"
#include "scene/camera_parameters.h"
#include "scene/light.h"

namespace {

// The direction a field holds divided by its length, refusing one that has none.
Vec3 unitDirection(const Obj* field, const std::string& what) {
    const Vec3 v = vec3FromTuple(field);
    const double len = length(v);
    // The negated comparison also refuses a not-a-number length, so the division below is by a
    // positive, finite number: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    if (!(len > 0) || !std::isfinite(len)) {
        throw ParseError("Zero-length or invalid " + what + ".", field->sourceOffset());
    }
    return v / len;
}

// Refuses a direction field without a length, as unitDirection does.
void checkDirection(const Obj* field, const std::string& what) { unitDirection(field, what); }

}  // namespace

// Works in two ways. With a null table the material is returned to the caller; with a table it is
// stored there under its name and null is returned. Fields that are left out keep the values a new
// Material has, except reflective.
std::unique_ptr<Material> buildMaterial(const Obj* value, MaterialTable* table) {
    auto m = std::make_unique<Material>();
    struct ColourField {
        const char* key;
        Vec3 Material::*field;
    };
    // Each key is paired with the member it fills, so the loop below handles all the colours alike
    // and a further one needs only a row here.
    static const ColourField colours[] = {
        {"emissive", &Material::emissive},     {"ambient", &Material::ambient},
        {"specular", &Material::specular},     {"diffuse", &Material::diffuse},
        {"reflective", &Material::reflective}, {"transmissive", &Material::transmissive},
    };
    for (const ColourField& c : colours) {
        if (containsField(value, c.key)) {
            (*m).*c.field = vec3FromTuple(requireField(value, c.key));
        }
    }
    // This has to follow the loop, since it copies the specular colour read there. With specular
    // (0.5, 0.5, 0.5) and no reflective field, both are (0.5, 0.5, 0.5); a reflective of (0, 0, 0)
    // that is written out stays.
    if (!containsField(value, "reflective")) {
        m->reflective = m->specular;
    }
    if (containsField(value, "index")) {
        m->index = requireField(value, "index")->asScalar();
    }
    if (containsField(value, "shininess")) {
        m->shininess = requireField(value, "shininess")->asScalar();
    }
    if (table == nullptr) {
        return m;
    }
    if (!containsField(value, "name")) {
        // Without a body the directive itself is where the name is missing.
        throw ParseError("Attempt to bind material with no name",
                         value == nullptr ? NoSourceOffset : value->sourceOffset());
    }
    const Obj* nameValue = requireField(value, "name");
    // The name may be a plain word or a quoted string; both give the same key, as they do in
    // resolveMaterial.
    const std::string name =
        nameValue->typeName() == "id" ? nameValue->asId() : nameValue->asString();
    (*table)[name] = std::move(m);
    // The table owns the material now. Binding the same name again replaces the entry, while
    // objects built earlier keep the copies resolveMaterial gave them.
    return nullptr;
}

std::unique_ptr<Material> resolveMaterial(const Obj* value, const MaterialTable& table,
                                          SourceOrigin* origin) {
    const std::string type = value->typeName();
    // A word or string is first looked up as a name. One that the table does not hold goes on to
    // buildMaterial, as a value of another type does.
    if (type == "id" || type == "string") {
        const auto it = table.find(type == "id" ? value->asId() : value->asString());
        if (it != table.end()) {
            if (origin != nullptr) {
                // This points at the key inside the table and is not a copy, so it is good only as
                // long as that entry exists.
                origin->materialName = &it->first;
            }
            // Each user gets a copy of its own, because the table must keep its material for later
            // lookups.
            return std::make_unique<Material>(*it->second);
        }
    }
    std::unique_ptr<Material> built = buildMaterial(value, nullptr);
    if (origin != nullptr) {
        origin->materialOffset = value->sourceOffset();
    }
    return built;
}

void configureCamera(const Obj* value, Scene* scene) {
    // Every field is read and checked first, then the one conversion to a camera runs, the
    // same that turns a navigated camera into the view.
    CameraFields fields;
    if (containsField(value, "position")) {
        fields.position = vec3FromTuple(requireField(value, "position"));
    }
    if (containsField(value, "quaternion")) {
        const Obj* quaternion = requireField(value, "quaternion");
        const ObjList& q = quaternion->asTuple();
        if (q.size() != 4) {
            throw ParseError("Bogus quaternion.", quaternion->sourceOffset());
        }
        fields.quaternion = {q[0]->asScalar(), q[1]->asScalar(), q[2]->asScalar(),
                             q[3]->asScalar()};
    }
    if (containsField(value, "fov")) {
        fields.fov = requireField(value, "fov")->asScalar();
    }
    if (containsField(value, "aspectratio")) {
        fields.aspectRatio = requireField(value, "aspectratio")->asScalar();
    }
    // The two directions count only as a pair; one without the other is passed over.
    if (containsField(value, "viewdir") && containsField(value, "updir")) {
        const Obj* up = requireField(value, "updir");
        const Obj* view = requireField(value, "viewdir");
        // The checks only refuse directions without a usable length. The vectors are stored as
        // written, not as unit vectors.
        checkDirection(up, "updir");
        checkDirection(view, "viewdir");
        fields.upDir = vec3FromTuple(up);
        fields.viewDir = vec3FromTuple(view);
    }
    // Nothing before this point changes the scene, so a ParseError from any field leaves both the
    // camera and cameraFields as they were.
    applyCameraFields(scene->getCamera(), fields);
    scene->cameraFields.mergeFrom(fields);
}

void buildPointLight(const Obj* body, Scene* scene) {
    if (body == nullptr) {
        throw ParseError("No info for point_light");
    }
    const Vec3 color = vec3FromTuple(colorFieldOf(body));
    const Vec3 position = vec3FromTuple(requireField(body, "position"));
    // Position and colour are both Vec3, so swapping them here would still compile.
    scene->addLight(std::make_unique<PointLight>(scene, position, color));
}

void buildDirectionalLight(const Obj* body, Scene* scene) {
    if (body == nullptr) {
        throw ParseError("No info for directional_light");
    }
    const Vec3 color = vec3FromTuple(colorFieldOf(body));
    // Unlike the camera's directions, this one is passed on with unit length.
    const Vec3 direction = unitDirection(requireField(body, "direction"), "direction");
    scene->addLight(std::make_unique<DirectionalLight>(scene, direction, color));
}
