// The lexical rules of the scene language, written once for both character inputs: spaces and
// comments, words, strings and numbers. The tokenizer's stream operations and the parser use
// them; in memory the loops run over the text directly.
#pragma once

#include <cstring>
#include <string>

#include "parser/char_input.h"
#include "parser/number_text.h"
#include "parser/parse_error.h"

namespace lexer {

inline bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool isWordDelimiter(int c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '=':
        case '{':
        case '}':
        case '(':
        case ')':
        case ';':
        case ',':
        case '/':
            return true;
        default:
            return false;
    }
}

inline bool isNumberChar(int c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E';
}

inline bool isNumberStart(int c) { return c == '-' || (c >= '0' && c <= '9'); }

/// Moves an in-memory input past spaces, tabs and line ends; returns where it stopped.
template <class Input>
inline const char* skipPlainSpace(Input& in) {
    const char* p = in.cursor();
    const char* const last = in.limit();
    while (p < last && isSpace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    in.moveTo(p);
    return p;
}

/// The whole of skipSpace, for when a space or a slash may be next.
template <class Input>
bool skipSpaceAndComments(Input& in) {
    for (;;) {
        if (in.failed()) {
            return false;
        }
        int c;
        if constexpr (Input::inMemory) {
            skipPlainSpace(in);
            c = in.peek();
        } else {
            c = in.peek();
            while (isSpace(c)) {
                in.skip();
                c = in.peek();
            }
            if (in.failed()) {
                return false;
            }
        }
        if (c == EndOfInput) {
            in.get();
            return false;
        }
        if (c != '/') {
            return true;
        }
        const std::size_t commentStart = in.offset();
        in.skip();
        const int next = in.peek();
        if (next == '/') {
            // The newline ending the comment is left to the whitespace loop.
            if constexpr (Input::inMemory) {
                const void* newline = std::memchr(in.cursor(), '\n', in.limit() - in.cursor());
                in.moveTo(newline ? static_cast<const char*>(newline) : in.limit());
            } else {
                c = in.peek();
                while (c != EndOfInput && c != '\n') {
                    in.skip();
                    c = in.peek();
                }
            }
        } else if (next == '*') {
            in.skip();
            // The '*' of the opening "/*" must not close the comment, so "/*/" is still open.
            if constexpr (Input::inMemory) {
                const char* const open = in.cursor();
                const char* p = open;
                for (;;) {
                    p = static_cast<const char*>(std::memchr(p, '/', in.limit() - p));
                    if (p == nullptr) {
                        in.moveTo(in.limit());
                        throw ParseError("Parse Error: unterminated comment", commentStart);
                    }
                    if (p > open && p[-1] == '*') {
                        break;
                    }
                    ++p;
                }
                in.moveTo(p + 1);
            } else {
                bool afterStar = false;
                for (;;) {
                    c = in.get();
                    if (c == EndOfInput) {
                        throw ParseError("Parse Error: unterminated comment", commentStart);
                    }
                    if (afterStar && c == '/') {
                        break;
                    }
                    afterStar = c == '*';
                }
            }
        } else {
            return true;
        }
    }
}

/// Skips whitespace, "//" line comments and "/* */" block comments; true when a significant
/// character is next. A '/' that starts no comment is consumed and true is returned with the
/// character after it next. An unterminated block comment is a ParseError at its "/*".
template <class Input>
inline bool skipSpace(Input& in) {
    if constexpr (Input::inMemory) {
        // Between most tokens there is nothing or a little plain space: skipped here, and only
        // a comment or the end of input needs the whole of it.
        const char* const p = skipPlainSpace(in);
        if (p < in.limit() && *p != '/') {
            return true;
        }
    }
    return skipSpaceAndComments(in);
}

/// The first character, whatever it is, then every character up to the next word delimiter
/// or the end of input. A carriage return before a newline ends the word and is consumed.
template <class Input>
std::string readWord(Input& in) {
    std::string word;
    const int first = in.get();
    if (first == EndOfInput) {
        return word;
    }
    word.push_back(static_cast<char>(first));
    if constexpr (Input::inMemory) {
        const char* const begin = in.cursor();
        const char* p = begin;
        const char* const last = in.limit();
        while (p < last && !isWordDelimiter(static_cast<unsigned char>(*p))) {
            if (*p == '\r' && p + 1 < last && p[1] == '\n') {
                word.append(begin, p);
                in.moveTo(p + 1);
                return word;
            }
            ++p;
        }
        word.append(begin, p);
        in.moveTo(p);
    } else {
        for (;;) {
            const int c = in.peek();
            if (c == EndOfInput || isWordDelimiter(c)) {
                break;
            }
            in.skip();
            if (c == '\r' && in.nextIsNewline()) {
                break;
            }
            word.push_back(static_cast<char>(c));
        }
    }
    return word;
}

/// Consumes the opening quote, the text and the closing quote and returns the text; there are
/// no escapes. The end of input before the closing quote is a ParseError at the opening one.
template <class Input>
std::string readStringText(Input& in) {
    const std::size_t opening = in.offset();
    in.get();
    std::string text;
    for (;;) {
        const int c = in.get();
        if (c == EndOfInput) {
            throw ParseError("Parse error: unterminated string.", opening);
        }
        if (c == '"') {
            return text;
        }
        text.push_back(static_cast<char>(c));
    }
}

/// Consumes the longest run of "-.0123456789eE" and returns the value of its longest leading
/// decimal constant (0 when there is none).
template <class Input>
double readNumberValue(Input& in) {
    if constexpr (Input::inMemory) {
        double value;
        in.moveTo(readNumberText(in.cursor(), in.limit(), value));
        return value;
    } else {
        std::string run;
        for (int c = in.peek(); isNumberChar(c); c = in.peek()) {
            in.skip();
            run.push_back(static_cast<char>(c));
        }
        return numberTextValue(run.data(), run.data() + run.size());
    }
}

}  // namespace lexer
