// Field functions shared by the directive handlers.
#include "parser/fields.h"

// Looks up entries in a directive's parsed body and converts some to plain values. Required
// lookups throw ParseError when the entry is missing, while the optional ones return false.
// Returned pointers are borrowed from the dictionary and must not be deleted by the caller.
const Obj* requireField(const Obj* value, const std::string& name) {
    if (value != nullptr) {
        const ObjMap& dict = value->asDict();
        const auto it = dict.find(name);
        if (it != dict.end()) {
            return it->second.get();
        }
    }
    // Without a body the directive itself is where the field is missing.
    throw ParseError("Object contains no field named \"" + name + "\"",
                     value == nullptr ? NoSourceOffset : value->sourceOffset());
}

bool containsField(const Obj* value, const std::string& name) {
    if (value == nullptr) {
        return false;
    }
    const ObjMap& dict = value->asDict();
    return dict.find(name) != dict.end();
}

// The spelling "color" wins when a body has both. Without a body there is no value to take an
// offset from.
const Obj* colorFieldOf(const Obj* value) {
    if (value == nullptr) {
        throw ParseError("Object contains no color field");
    }
    const ObjMap& dict = value->asDict();
    auto it = dict.find("color");
    if (it == dict.end()) {
        it = dict.find("colour");
    }
    if (it == dict.end()) {
        throw ParseError("Object contains no color field", value->sourceOffset());
    }
    return it->second.get();
}

// where is passed separately because the error offset comes from the value, not from its list.
void checkTupleSize(const ObjList& tuple, size_t n, const Obj* where) {
    if (tuple.size() != n) {
        throw ParseError(
            "Bad tuple size " + std::to_string(tuple.size()) + ", expected " + std::to_string(n),
            where->sourceOffset());
    }
}

Vec3 vec3FromTuple(const Obj* value) {
    const ObjList& t = value->asTuple();
    // Checked before indexing, so a tuple of 2 or 4 elements is rejected rather than padded or
    // cut.
    checkTupleSize(t, 3, value);
    return Vec3(t[0]->asScalar(), t[1]->asScalar(), t[2]->asScalar());
}

// value must not be null here. out is written only when the entry exists, so a default set by the
// caller survives.
bool optionalScalar(const Obj* value, const std::string& name, double& out) {
    const ObjMap& dict = value->asDict();
    const auto it = dict.find(name);
    if (it == dict.end()) {
        return false;
    }
    out = it->second->asScalar();
    return true;
}

bool optionalBool(const Obj* value, const std::string& name, bool& out) {
    const ObjMap& dict = value->asDict();
    const auto it = dict.find(name);
    if (it == dict.end()) {
        return false;
    }
    out = it->second->asBool();
    return true;
}
