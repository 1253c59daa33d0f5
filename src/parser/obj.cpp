// Values of the scene language.
#include "parser/obj.h"

#include <utility>

std::string Obj::typeName() const {
    return "token";
}

void Obj::printTo(std::ostream&) const {}

double Obj::asScalar() const {
    throw ObjTypeMismatch("scalar", typeName());
}

bool Obj::asBool() const {
    throw ObjTypeMismatch("bool", typeName());
}

std::string Obj::asId() const {
    throw ObjTypeMismatch("id", typeName());
}

std::string Obj::asString() const {
    throw ObjTypeMismatch("string", typeName());
}

const ObjList& Obj::asTuple() const {
    throw ObjTypeMismatch("tuple", typeName());
}

const ObjMap& Obj::asDict() const {
    throw ObjTypeMismatch("dict", typeName());
}

std::string Obj::nameText() const {
    throw ObjTypeMismatch("named", typeName());
}

Obj* Obj::childValue() const {
    throw ObjTypeMismatch("named", typeName());
}

BooleanObj::BooleanObj(bool truth) : value(truth) {}

std::string BooleanObj::typeName() const {
    return "bool";
}

void BooleanObj::printTo(std::ostream& out) const {
    out << (value ? "true" : "false");
}

bool BooleanObj::asBool() const {
    return value;
}

ScalarObj::ScalarObj(double number) : value(number) {}

std::string ScalarObj::typeName() const {
    return "scalar";
}

void ScalarObj::printTo(std::ostream& out) const {
    out << value;
}

double ScalarObj::asScalar() const {
    return value;
}

StringObj::StringObj(std::string contents) : text(std::move(contents)) {}

std::string StringObj::typeName() const {
    return "string";
}

void StringObj::printTo(std::ostream& out) const {
    out << '"' << text << '"';
}

std::string StringObj::asString() const {
    return text;
}

IdObj::IdObj(std::string identifier) : text(std::move(identifier)) {}

std::string IdObj::typeName() const {
    return "id";
}

void IdObj::printTo(std::ostream& out) const {
    out << text;
}

std::string IdObj::asId() const {
    return text;
}

TupleObj::TupleObj(ObjList items) : elements(std::move(items)) {}

std::string TupleObj::typeName() const {
    return "tuple";
}

void TupleObj::printTo(std::ostream& out) const {
    out << '(';
    const char* separator = "";
    for (const auto& element : elements) {
        out << separator;
        if (element) {
            element->printTo(out);
        }
        separator = ", ";
    }
    out << ')';
}

const ObjList& TupleObj::asTuple() const {
    return elements;
}

DictObj::DictObj(ObjMap items) : entries(std::move(items)) {}

std::string DictObj::typeName() const {
    return "dict";
}

void DictObj::printTo(std::ostream& out) const {
    out << '{';
    const char* separator = "";
    for (const auto& [key, value] : entries) {
        out << separator << key << " = ";
        if (value) {
            value->printTo(out);
        }
        separator = "; ";
    }
    out << '}';
}

const ObjMap& DictObj::asDict() const {
    return entries;
}

NamedObj::NamedObj(std::string word, std::unique_ptr<Obj> body)
    : name(std::move(word)), child(std::move(body)) {}

std::string NamedObj::typeName() const {
    return "named";
}

void NamedObj::printTo(std::ostream& out) const {
    out << name << ' ';
    if (child) {
        child->printTo(out);
    }
}

std::string NamedObj::nameText() const {
    return name;
}

Obj* NamedObj::childValue() const {
    return child.get();
}
