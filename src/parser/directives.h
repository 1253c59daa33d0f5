// The directive handlers of scene loading and the table of named materials they share.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parser/obj.h"
#include "scene/material.h"
#include "scene/scene.h"

/// Materials bound by name with top-level material directives; lives for one load.
using MaterialTable = std::map<std::string, std::unique_ptr<Material>>;

/// Where the objects a geometry directive makes are appended, in the order made.
using ObjectSink = std::vector<std::unique_ptr<Geometry>>;

/// Handles one top-level directive. Geometry goes under root and its primitives to objects
/// when these are given, otherwise under the scene's root and to its list.
void handleDirective(const Obj* value, Scene* scene, MaterialTable& namedMaterials,
                     Transform* root = nullptr, ObjectSink* objects = nullptr);

/// One geometry or transform directive placed under node. Its primitives go to objects (the
/// scene's own list unless given), meshes always to the scene's list.
/// at is the offset of the directive's word, recorded as the origin of what it makes.
void buildGeometry(const std::string& keyword, const Obj* body, Scene* scene,
                   MaterialTable& namedMaterials, Transform* node, ObjectSink* objects = nullptr,
                   std::size_t at = SourceOrigin::NoOffset);
/// Splits a transform body element into keyword and body and builds it under node.
void buildGeometryValue(const Obj* value, Scene* scene, MaterialTable& namedMaterials,
                        Transform* node, ObjectSink* objects = nullptr);

/// A material from a body; with a table, binds it under the body's name (the table keeps it
/// and null is returned).
std::unique_ptr<Material> buildMaterial(const Obj* value, MaterialTable* table);
/// A copy of a named material, or one built from an inline dictionary. When origin is given it
/// records where the material comes from: the name of a named one, otherwise where its inline
/// definition is.
std::unique_ptr<Material> resolveMaterial(const Obj* value, const MaterialTable& table,
                                          SourceOrigin* origin = nullptr);
void configureCamera(const Obj* value, Scene* scene);
void buildPointLight(const Obj* body, Scene* scene);
void buildDirectionalLight(const Obj* body, Scene* scene);

/// A triangle or polygon mesh placed under node.
void buildMesh(const std::string& keyword, const Obj* body, Scene* scene,
               MaterialTable& namedMaterials, Transform* node,
               std::size_t at = SourceOrigin::NoOffset);

/// Turns the byte offsets of the objects' origins into lines and columns of text, the scene
/// text they were read from, and moves the names of their materials into the scene. Called
/// once the whole text is read, while the table of named materials still lives.
void placeOrigins(std::string_view text, Scene& scene);
