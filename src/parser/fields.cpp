// Field functions shared by the directive handlers.
#include "parser/fields.h"

const Obj* requireField(const Obj* value, const std::string& name) {
    const std::string missing = "Object contains no field named \"" + name + "\"";
    if (value == nullptr) {
        throw ParseError(missing);
    }
    const ObjMap& dict = value->asDict();
    const auto it = dict.find(name);
    if (it == dict.end()) {
        throw ParseError(missing);
    }
    return it->second.get();
}

bool containsField(const Obj* value, const std::string& name) {
    if (value == nullptr) {
        return false;
    }
    const ObjMap& dict = value->asDict();
    return dict.find(name) != dict.end();
}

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
        throw ParseError("Object contains no color field");
    }
    return it->second.get();
}

void checkTupleSize(const ObjList& tuple, size_t n) {
    if (tuple.size() != n) {
        throw ParseError("Bad tuple size " + std::to_string(tuple.size()) + ", expected " +
                         std::to_string(n));
    }
}

Vec3 vec3FromTuple(const Obj* value) {
    const ObjList& t = value->asTuple();
    checkTupleSize(t, 3);
    return Vec3(t[0]->asScalar(), t[1]->asScalar(), t[2]->asScalar());
}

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
