// The exceptions of scene reading and loading.
#include "parser/parse_error.h"

#include <utility>

// Each constructor passes its text down to this base, which holds the single stored message.
Exception::Exception(std::string text) : message(std::move(text)) {}

std::string Exception::getMessage() const { return message; }

// The position stays NoSourceOffset here, so a later locate can still fill it in.
ParseError::ParseError(std::string text) : Exception(std::move(text)) {}

ParseError::ParseError(std::string text, std::size_t offset)
    : Exception(std::move(text)), where(offset) {}

ObjTypeMismatch::ObjTypeMismatch(const std::string& expected, const std::string& actual)
    : ParseError("Type mismatch error during parse: expected " + expected + ", got " + actual +
                 ".") {}
