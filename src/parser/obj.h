// Values of the scene language: the parsed tree.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "parser/parse_error.h"

class Obj;

/// Elements of a tuple, in source order; the tuple owns them.
using ObjList = std::vector<std::unique_ptr<Obj>>;
/// Entries of a dictionary, in key order; the dictionary owns the values.
using ObjMap = std::map<std::string, std::unique_ptr<Obj>>;

/// Base of every value. Each typed accessor throws ObjTypeMismatch, located at the value,
/// unless the value is of the accessor's kind. Values are immutable once built; a value owns
/// its children.
class Obj {
public:
    Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    virtual ~Obj() = default;

    /// "token", "bool", "scalar", "string", "id", "tuple", "dict" or "named".
    virtual std::string typeName() const;
    /// Writes the value back in scene-language form.
    virtual void printTo(std::ostream& out) const;
    /// The number of a ScalarObj.
    virtual double asScalar() const;
    /// The truth value of a BooleanObj.
    virtual bool asBool() const;
    /// A copy of the text of an IdObj.
    virtual std::string asId() const;
    /// A copy of the text of a StringObj (without the quotes).
    virtual std::string asString() const;
    /// The elements of a TupleObj; valid while the tuple lives.
    virtual const ObjList& asTuple() const;
    /// The entries of a DictObj; valid while the dictionary lives.
    virtual const ObjMap& asDict() const;
    /// A copy of the name of a NamedObj.
    virtual std::string nameText() const;
    /// The child of a NamedObj, still owned by it.
    virtual Obj* childValue() const;

    /// Where the value starts in the scene text it was read from (a byte offset), or
    /// NoSourceOffset; errors found in the value are reported there.
    std::size_t sourceOffset() const { return offset; }
    /// Set once, by the reader that made the value.
    void setSourceOffset(std::size_t start) { offset = start; }

private:
    std::size_t offset = NoSourceOffset;
};

/// The words true and false.
class BooleanObj : public Obj {
public:
    explicit BooleanObj(bool truth);
    ~BooleanObj() override = default;

    std::string typeName() const override;
    void printTo(std::ostream& out) const override;
    bool asBool() const override;

private:
    bool value;
};

/// A number.
class ScalarObj : public Obj {
public:
    explicit ScalarObj(double number);
    ~ScalarObj() override = default;

    std::string typeName() const override;
    /// The number in the stream's current floating-point format (six significant digits by
    /// default).
    void printTo(std::ostream& out) const override;
    double asScalar() const override;

private:
    double value;
};

/// The contents of a quoted string.
class StringObj : public Obj {
public:
    explicit StringObj(std::string contents);
    ~StringObj() override = default;

    std::string typeName() const override;
    void printTo(std::ostream& out) const override;
    std::string asString() const override;

private:
    std::string text;
};

/// A bare identifier.
class IdObj : public Obj {
public:
    explicit IdObj(std::string identifier);
    ~IdObj() override = default;

    std::string typeName() const override;
    void printTo(std::ostream& out) const override;
    std::string asId() const override;

private:
    std::string text;
};

/// A parenthesised, comma-separated list of values.
class TupleObj : public Obj {
public:
    /// Takes over the elements.
    explicit TupleObj(ObjList items);
    ~TupleObj() override = default;

    std::string typeName() const override;
    /// "(" elements separated by ", " ")".
    void printTo(std::ostream& out) const override;
    const ObjList& asTuple() const override;

private:
    ObjList elements;
};

/// A braced set of key = value entries, kept in key order.
class DictObj : public Obj {
public:
    /// Takes over the values.
    explicit DictObj(ObjMap items);
    ~DictObj() override = default;

    std::string typeName() const override;
    /// "{" entries "key = value" in key order separated by "; " "}".
    void printTo(std::ostream& out) const override;
    const ObjMap& asDict() const override;

private:
    ObjMap entries;
};

/// A word followed by a value, such as a directive with its body.
class NamedObj : public Obj {
public:
    /// Takes over the child.
    NamedObj(std::string word, std::unique_ptr<Obj> body);
    ~NamedObj() override = default;

    std::string typeName() const override;
    /// The name, one space, the child.
    void printTo(std::ostream& out) const override;
    std::string nameText() const override;
    Obj* childValue() const override;

private:
    std::string name;
    std::unique_ptr<Obj> child;
};
