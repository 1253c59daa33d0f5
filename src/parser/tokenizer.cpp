// Lexical layer of the scene language, working on the stream's buffer.
#include "parser/tokenizer.h"

#include <cstdlib>
#include <streambuf>
#include <string>

namespace {

constexpr int EndOfInput = std::char_traits<char>::eof();

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isWordDelimiter(int c) {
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

bool isNumberChar(int c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Character access for one tokenizer operation. It mirrors the state changes of
// istream::peek and istream::get without building a sentry per character.
//
// CR/LF folding never needs a pushback: a CR is only ever looked at past when it is being
// consumed, and "CR consumed, LF next" is the same position as "folded newline next".
class Reader {
public:
    explicit Reader(std::istream& stream)
        : in(stream), buf(stream.rdbuf()), good(stream.good() && buf) {}

    int peek() {
        if (!good) {
            in.setstate(std::ios_base::failbit);
            return EndOfInput;
        }
        int c = buf->sgetc();
        if (c == EndOfInput) {
            in.setstate(std::ios_base::eofbit);
            good = false;
        }
        return c;
    }

    int get() {
        if (!good) {
            in.setstate(std::ios_base::failbit);
            return EndOfInput;
        }
        int c = buf->sbumpc();
        if (c == EndOfInput) {
            in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
            good = false;
            return c;
        }
        if (c == '\r' && buf->sgetc() == '\n') {
            buf->sbumpc();
            return '\n';
        }
        return c;
    }

    // Consumes the character just peeked; the caller knows it is not the end of input.
    void skip() { buf->sbumpc(); }

    // Consumes a peeked CR and tells whether it was the start of a CR/LF pair, which then
    // stands at the LF.
    bool skipCarriageReturnBeforeNewline() {
        buf->sbumpc();
        return buf->sgetc() == '\n';
    }

    bool failed() const { return in.fail(); }

private:
    std::istream& in;
    std::streambuf* buf;
    bool good;
};

}  // namespace

int peekChar(std::istream& in) {
    return Reader(in).peek();
}

int getChar(std::istream& in) {
    return Reader(in).get();
}

bool skipSpace(std::istream& in) {
    Reader reader(in);
    for (;;) {
        if (reader.failed()) {
            return false;
        }
        int c = reader.peek();
        while (isSpace(c)) {
            reader.skip();
            c = reader.peek();
        }
        if (reader.failed()) {
            return false;
        }
        if (c == EndOfInput) {
            reader.get();
            return false;
        }
        if (c != '/') {
            return true;
        }
        reader.skip();
        int next = reader.peek();
        if (next == '/') {
            // The newline ending the comment is left to the whitespace loop.
            c = reader.peek();
            while (c != EndOfInput && c != '\n') {
                reader.skip();
                c = reader.peek();
            }
        } else if (next == '*') {
            reader.skip();
            // The '*' of the opening "/*" must not close the comment, so "/*/" is still open.
            bool afterStar = false;
            for (;;) {
                c = reader.get();
                if (c == EndOfInput) {
                    throw ParseError("Parse Error: unterminated comment");
                }
                if (afterStar && c == '/') {
                    break;
                }
                afterStar = c == '*';
            }
        } else {
            return true;
        }
    }
}

std::string readWord(std::istream& in) {
    Reader reader(in);
    std::string word;
    int first = reader.get();
    if (first == EndOfInput) {
        return word;
    }
    word.push_back(static_cast<char>(first));
    for (;;) {
        int c = reader.peek();
        if (c == EndOfInput || isWordDelimiter(c)) {
            break;
        }
        if (c == '\r') {
            if (reader.skipCarriageReturnBeforeNewline()) {
                break;
            }
        } else {
            reader.skip();
        }
        word.push_back(static_cast<char>(c));
    }
    return word;
}

std::unique_ptr<StringObj> readString(std::istream& in) {
    Reader reader(in);
    reader.get();
    std::string text;
    for (;;) {
        int c = reader.get();
        if (c == EndOfInput) {
            throw ParseError("Parse error: unterminated string.");
        }
        if (c == '"') {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return std::make_unique<StringObj>(std::move(text));
}

std::unique_ptr<ScalarObj> readNumber(std::istream& in) {
    Reader reader(in);
    // Numbers in scene files are short; a run that outgrows the local buffer moves to a string.
    constexpr std::size_t LocalSize = 64;
    char local[LocalSize];
    std::size_t length = 0;
    std::string longRun;
    for (int c = reader.peek(); isNumberChar(c); c = reader.peek()) {
        reader.skip();
        if (length + 1 < LocalSize) {
            local[length++] = static_cast<char>(c);
        } else {
            if (longRun.empty()) {
                longRun.assign(local, length);
            }
            longRun.push_back(static_cast<char>(c));
        }
    }
    local[length] = '\0';
    // strtod(s, nullptr) is atof(s): the longest leading decimal constant, 0 when there is none.
    // The program never changes the C locale, so '.' is the decimal point.
    const char* run = longRun.empty() ? local : longRun.c_str();
    return std::make_unique<ScalarObj>(std::strtod(run, nullptr));
}
