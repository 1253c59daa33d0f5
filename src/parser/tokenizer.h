// Lexical layer of the scene language on a stream: character access, spaces and comments,
// words, strings, numbers.
#pragma once

#include <istream>
#include <memory>
#include <string>

#include "parser/obj.h"

// Every operation reads the stream's buffer directly and keeps the stream state as the stream's
// own unformatted input would: reading past the end sets eofbit and failbit, peeking at the end
// sets eofbit, and any access to a stream that is no longer good sets failbit and sees the end.
// A carriage return directly followed by a newline is read as one newline; a lone carriage
// return is an ordinary character.
//
// Scene files are not read through these: the loader runs the same lexer (lexer.h) over the
// file's text in memory. Only tests call these stream forms.

/// Skips whitespace, "//" line comments and "/* */" block comments; true when a significant
/// character is next. A '/' that starts no comment is consumed and true is returned with the
/// character after it next. Throws ParseError on an unterminated block comment.
bool skipSpace(std::istream& in);

/// The first character, whatever it is, then every character up to the next word delimiter
/// (one of " \t\n={}();,/") or the end of input.
std::string readWord(std::istream& in);

/// Consumes the opening quote, the text and the closing quote; there are no escapes. Throws
/// ParseError when the input ends before the closing quote.
std::unique_ptr<StringObj> readString(std::istream& in);

/// Consumes the longest run of "-.0123456789eE" and converts its longest leading decimal
/// constant (0 when there is none).
std::unique_ptr<ScalarObj> readNumber(std::istream& in);
