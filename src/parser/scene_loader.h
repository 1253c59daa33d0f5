// Reading a scene file into a new scene: the outer frame, the directive handlers and the
// field functions they share.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>

#include "math/vec.h"
#include "parser/obj.h"
#include "scene/material.h"
#include "scene/scene.h"

/// Materials bound by name with top-level material directives; lives for one load.
using MaterialTable = std::map<std::string, std::unique_ptr<Material>>;

/// Reads and builds the scene in the named file. On any failure prints one line ("Parse
/// error: " and the message on standard output, or, for a file that cannot be read, "Error:
/// couldn't read scene file " and the name on standard error) and returns null.
std::unique_ptr<Scene> readSceneFile(const char* filename);

/// Reads a whole scene text: header, version and directives. Throws ParseError.
std::unique_ptr<Scene> parseScene(std::istream& in);

/// Handles one top-level directive.
void handleDirective(const Obj* value, Scene* scene, MaterialTable& namedMaterials);

/// The body's entry under name; ParseError when the body is absent or lacks it.
const Obj* requireField(const Obj* value, const std::string& name);
/// Whether the body has the entry; false when there is no body.
bool containsField(const Obj* value, const std::string& name);
/// The "color" entry, else the "colour" entry.
const Obj* colorFieldOf(const Obj* value);
/// ParseError unless the tuple has exactly n elements.
void checkTupleSize(const ObjList& tuple, size_t n);
Vec3 vec3FromTuple(const Obj* value);
bool optionalScalar(const Obj* value, const std::string& name, double& out);
bool optionalBool(const Obj* value, const std::string& name, bool& out);

/// One geometry or transform directive placed under node.
void buildGeometry(const std::string& keyword, const Obj* body, Scene* scene,
                   MaterialTable& namedMaterials, Transform* node);
/// Splits a transform body element into keyword and body and builds it under node.
void buildGeometryValue(const Obj* value, Scene* scene, MaterialTable& namedMaterials,
                        Transform* node);

/// A material from a body; with a table, binds it under the body's name (the table keeps it
/// and null is returned).
std::unique_ptr<Material> buildMaterial(const Obj* value, MaterialTable* table);
/// A copy of a named material, or one built from an inline dictionary.
std::unique_ptr<Material> resolveMaterial(const Obj* value, const MaterialTable& table);
void configureCamera(const Obj* value, Scene* scene);
void buildPointLight(const Obj* body, Scene* scene);
void buildDirectionalLight(const Obj* body, Scene* scene);

/// A triangle or polygon mesh placed under node.
void buildMesh(const std::string& keyword, const Obj* body, Scene* scene,
               MaterialTable& namedMaterials, Transform* node);
