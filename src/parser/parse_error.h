// The exceptions of scene reading and loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Stands for "no position known" where an offset into a scene text is expected.
constexpr std::size_t NoSourceOffset = SIZE_MAX;

/// Base of the scene-reading exceptions; thrown by value, caught by reference.
class Exception {
public:
    explicit Exception(std::string text);

    /// A copy of the message.
    std::string getMessage() const;

private:
    std::string message;
};

/// Any failure while reading or loading a scene. It may carry where in the scene text the
/// reader noticed it, as a byte offset from the start of the text.
class ParseError : public Exception {
public:
    explicit ParseError(std::string text);
    ParseError(std::string text, std::size_t offset);

    /// The offset of the character the error is reported at, or NoSourceOffset.
    std::size_t sourceOffset() const { return where; }
    /// Records the position unless one is known already: the innermost one stands.
    void locate(std::size_t offset) {
        if (where == NoSourceOffset) {
            where = offset;
        }
    }

private:
    std::size_t where = NoSourceOffset;
};

/// A typed accessor called on a value of another kind.
class ObjTypeMismatch : public ParseError {
public:
    /// Message: "Type mismatch error during parse: expected <expected>, got <actual>."
    ObjTypeMismatch(const std::string& expected, const std::string& actual);
};
