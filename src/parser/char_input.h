// The two character inputs the tokenizer and the parser read from: a scene text in memory and
// a standard input stream.
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string>

#include "parser/parse_error.h"

// Both fold a carriage return directly followed by a newline into one newline when a character
// is consumed with get(); a lone carriage return is an ordinary character. peek() and skip()
// see the raw characters. EndOfInput stands for the end of the text.
constexpr int EndOfInput = std::char_traits<char>::eof();

/// A scene text in memory. Offsets count bytes from the start of the whole text, so that an
/// error can say where it is; the cursor may be moved back to read a part again.
class MemoryInput {
public:
    static constexpr bool inMemory = true;

    MemoryInput(const char* begin, const char* end) : base(begin), p(begin), last(end) {}

    int peek() const { return p < last ? static_cast<unsigned char>(*p) : EndOfInput; }
    int get() {
        if (p == last) {
            return EndOfInput;
        }
        const char c = *p++;
        if (c == '\r' && p < last && *p == '\n') {
            ++p;
            return '\n';
        }
        return static_cast<unsigned char>(c);
    }
    /// Consumes the character just peeked, which is not the end of input.
    void skip() { ++p; }
    /// Whether the next character is a newline, without any other effect.
    bool nextIsNewline() const { return p < last && *p == '\n'; }
    bool failed() const { return false; }
    std::size_t offset() const { return static_cast<std::size_t>(p - base); }

    const char* cursor() const { return p; }
    const char* limit() const { return last; }
    const char* start() const { return base; }
    void moveTo(const char* position) { p = position; }

private:
    const char* base;
    const char* p;
    const char* last;
};

/// A standard input stream, read through its buffer. It keeps the stream state as the stream's
/// own unformatted input would: reading past the end sets eofbit and failbit, peeking at the
/// end sets eofbit, and any access to a stream that is no longer good sets failbit and sees the
/// end. It has no offsets.
class StreamInput {
public:
    static constexpr bool inMemory = false;

    explicit StreamInput(std::istream& stream) : in(stream), buf(stream.rdbuf()) {}

    int peek() {
        if (!usable()) {
            return EndOfInput;
        }
        const int c = buf->sgetc();
        if (c == EndOfInput) {
            in.setstate(std::ios_base::eofbit);
        }
        return c;
    }
    int get() {
        if (!usable()) {
            return EndOfInput;
        }
        const int c = buf->sbumpc();
        if (c == EndOfInput) {
            in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
            return c;
        }
        if (c == '\r' && buf->sgetc() == '\n') {
            buf->sbumpc();
            return '\n';
        }
        return c;
    }
    void skip() { buf->sbumpc(); }
    bool nextIsNewline() const { return buf->sgetc() == '\n'; }
    bool failed() const { return in.fail(); }
    std::size_t offset() const { return NoSourceOffset; }

private:
    bool usable() {
        if (in.good() && buf != nullptr) {
            return true;
        }
        in.setstate(std::ios_base::failbit);
        return false;
    }

    std::istream& in;
    std::streambuf* buf;
};
