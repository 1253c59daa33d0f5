// The exceptions of scene reading and loading.
#pragma once

#include <string>

/// Base of the scene-reading exceptions; thrown by value, caught by reference.
class Exception {
public:
    explicit Exception(std::string text);

    /// A copy of the message.
    std::string getMessage() const;

private:
    std::string message;
};

/// Any failure while reading or loading a scene.
class ParseError : public Exception {
public:
    explicit ParseError(std::string text);
};

/// A typed accessor called on a value of another kind.
class ObjTypeMismatch : public ParseError {
public:
    /// Message: "Type mismatch error during parse: expected <expected>, got <actual>."
    ObjTypeMismatch(const std::string& expected, const std::string& actual);
};
