// The directive handlers of scene loading and the table of named materials they share.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "parser/obj.h"
#include "scene/material.h"
#include "scene/scene.h"

/// Materials bound by name with top-level material directives; lives for one load.
using MaterialTable = std::map<std::string, std::unique_ptr<Material>>;

/// Handles one top-level directive.
void handleDirective(const Obj* value, Scene* scene, MaterialTable& namedMaterials);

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
