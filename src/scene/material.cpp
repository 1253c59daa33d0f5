// Material arithmetic used when a mesh face blends per-vertex materials.
#include "scene/material.h"

// Adds and scales materials field by field with no clamping or normalising, so weighted copies sum
// to an average only if their weights add up to 1.
Material& Material::operator+=(const Material& n) {
    emissive += n.emissive;
    ambient += n.ambient;
    specular += n.specular;
    diffuse += n.diffuse;
    reflective += n.reflective;
    transmissive += n.transmissive;
    shininess += n.shininess;
    // A default Material already holds index 1.0, which stays in any sum started from one.
    index += n.index;
    return *this;
}

Material operator*(double s, const Material& m) {
    Material r;
    r.emissive = s * m.emissive;
    r.ambient = s * m.ambient;
    r.specular = s * m.specular;
    r.diffuse = s * m.diffuse;
    r.reflective = s * m.reflective;
    r.transmissive = s * m.transmissive;
    r.shininess = s * m.shininess;
    r.index = s * m.index;
    return r;
}
