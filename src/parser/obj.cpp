// Values of the scene language.
#include "parser/obj.h"

#include <utility>

namespace {

// The mismatch raised by the base accessor of kind expected on value: got is the value's own
// kind, and the error stands where the value starts.
ObjTypeMismatch mismatchOf(const Obj& value, const char* expected) {
    // typeName is virtual, so the message names the value's real kind even though this runs from a
    // base accessor: asTuple on a ScalarObj reports expected "tuple", got "scalar".
    ObjTypeMismatch e(expected, value.typeName());
    // A value that was never given an offset passes NoSourceOffset on here.
    e.locate(value.sourceOffset());
    return e;
}

}  // namespace

std::string Obj::typeName() const { return "token"; }

void Obj::printTo(std::ostream&) const {}

// Reached only when the value's class does not override the accessor, so a kind opts in to an
// accessor by overriding it; the ones below work the same way.
double Obj::asScalar() const { throw mismatchOf(*this, "scalar"); }

bool Obj::asBool() const { throw mismatchOf(*this, "bool"); }

std::string Obj::asId() const { throw mismatchOf(*this, "id"); }

std::string Obj::asString() const { throw mismatchOf(*this, "string"); }

const ObjList& Obj::asTuple() const { throw mismatchOf(*this, "tuple"); }

const ObjMap& Obj::asDict() const { throw mismatchOf(*this, "dict"); }

std::string Obj::nameText() const { throw mismatchOf(*this, "named"); }

Obj* Obj::childValue() const { throw mismatchOf(*this, "named"); }

BooleanObj::BooleanObj(bool truth) : value(truth) {}

std::string BooleanObj::typeName() const { return "bool"; }

void BooleanObj::printTo(std::ostream& out) const { out << (value ? "true" : "false"); }

bool BooleanObj::asBool() const { return value; }

ScalarObj::ScalarObj(double number) : value(number) {}

std::string ScalarObj::typeName() const { return "scalar"; }

// With default stream settings 1234567 comes out as 1.23457e+06, so printed text need not read
// back as the same double.
void ScalarObj::printTo(std::ostream& out) const { out << value; }

double ScalarObj::asScalar() const { return value; }

StringObj::StringObj(std::string contents) : text(std::move(contents)) {}

std::string StringObj::typeName() const { return "string"; }

void StringObj::printTo(std::ostream& out) const { out << '"' << text << '"'; }

std::string StringObj::asString() const { return text; }

IdObj::IdObj(std::string identifier) : text(std::move(identifier)) {}

std::string IdObj::typeName() const { return "id"; }

void IdObj::printTo(std::ostream& out) const { out << text; }

std::string IdObj::asId() const { return text; }

// ObjList holds unique_ptrs and cannot be copied, so the elements have to be moved in.
TupleObj::TupleObj(ObjList items) : elements(std::move(items)) {}

std::string TupleObj::typeName() const { return "tuple"; }

void TupleObj::printTo(std::ostream& out) const {
    out << '(';
    // Empty until one element is written, so no comma leads: three numbers give "(1, 2, 3)" and an
    // empty tuple gives "()".
    const char* separator = "";
    for (const auto& element : elements) {
        out << separator;
        // A null element prints as nothing but keeps its separator, as in "(1, , 3)".
        if (element) {
            element->printTo(out);
        }
        separator = ", ";
    }
    out << ')';
}

const ObjList& TupleObj::asTuple() const { return elements; }

DictObj::DictObj(ObjMap items) : entries(std::move(items)) {}

std::string DictObj::typeName() const { return "dict"; }

void DictObj::printTo(std::ostream& out) const {
    out << '{';
    const char* separator = "";
    // The map iterates by key, not in source order: b = 2 read before a = 1 prints as "{a = 1; b =
    // 2}".
    for (const auto& [key, value] : entries) {
        out << separator << key << " = ";
        if (value) {
            value->printTo(out);
        }
        separator = "; ";
    }
    out << '}';
}

const ObjMap& DictObj::asDict() const { return entries; }

NamedObj::NamedObj(std::string word, std::unique_ptr<Obj> body)
    : name(std::move(word)), child(std::move(body)) {}

std::string NamedObj::typeName() const { return "named"; }

void NamedObj::printTo(std::ostream& out) const {
    out << name << ' ';
    // Without a child the output is the name and its trailing space.
    if (child) {
        child->printTo(out);
    }
}

std::string NamedObj::nameText() const { return name; }

// Null when the object was built without a body, so callers must test it before use.
Obj* NamedObj::childValue() const { return child.get(); }
