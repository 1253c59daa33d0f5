// Field functions: picking the entries of a directive's body out of a parsed tree.
#pragma once

#include <cstddef>
#include <string>

#include "math/vec.h"
#include "parser/obj.h"

// Each takes the body of a directive, which may be absent (null). Their errors stand where the
// value they found wanting starts; without a body, the directive's handler places them.

/// The body's entry under name; ParseError when the body is absent or lacks it.
const Obj* requireField(const Obj* value, const std::string& name);
/// Whether the body has the entry; false when there is no body.
bool containsField(const Obj* value, const std::string& name);
/// The "color" entry, else the "colour" entry.
const Obj* colorFieldOf(const Obj* value);
/// ParseError, located at the value where, unless the tuple has exactly n elements.
void checkTupleSize(const ObjList& tuple, size_t n, const Obj* where);
Vec3 vec3FromTuple(const Obj* value);
bool optionalScalar(const Obj* value, const std::string& name, double& out);
bool optionalBool(const Obj* value, const std::string& name, bool& out);
