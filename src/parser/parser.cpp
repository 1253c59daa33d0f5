// Recursive-descent reader of the scene language.
#include "parser/parser.h"

#include <string>
#include <utility>

#include "parser/tokenizer.h"

namespace {

bool isNumberStart(int c) {
    return c == '-' || (c >= '0' && c <= '9');
}

bool isCloser(int c) {
    return c == '}' || c == ')' || c == ',' || c == ';';
}

// One read of one value tree; it counts how deep the value being read sits so that
// pathological input fails cleanly instead of exhausting the stack.
class Parser {
public:
    explicit Parser(std::istream& input) : in(input) {}

    std::unique_ptr<Obj> value() {
        if (!skipSpace(in)) {
            return nullptr;
        }
        return dispatch();
    }

    // Reads the value whose first character is next; the caller has skipped the space before it.
    std::unique_ptr<Obj> dispatch() {
        Level level(*this);
        int c = peekChar(in);
        if (isNumberStart(c)) {
            return readNumber(in);
        }
        if (c == '"') {
            return readString(in);
        }
        if (c == '(') {
            return tuple();
        }
        if (c == '{') {
            return dict();
        }
        return wordValue();
    }

    std::unique_ptr<Obj> wordValue() {
        std::string word = readWord(in);
        if (word == "true") {
            return std::make_unique<BooleanObj>(true);
        }
        if (word == "false") {
            return std::make_unique<BooleanObj>(false);
        }
        if (!skipSpace(in) || isCloser(peekChar(in))) {
            return std::make_unique<IdObj>(std::move(word));
        }
        std::unique_ptr<Obj> child = dispatch();
        return std::make_unique<NamedObj>(std::move(word), std::move(child));
    }

    std::unique_ptr<Obj> tuple() {
        getChar(in);
        ObjList elements;
        // Most tuples are points, colours and faces; room for four saves two regrowths each.
        elements.reserve(4);
        for (;;) {
            std::unique_ptr<Obj> element = value();
            if (!element) {
                throw ParseError("Parse error: expected comma.");
            }
            elements.push_back(std::move(element));
            skipSpace(in);
            int c = getChar(in);
            if (c == ')') {
                return std::make_unique<TupleObj>(std::move(elements));
            }
            if (c != ',') {
                throw ParseError("Parse error: expected comma.");
            }
        }
    }

    std::unique_ptr<Obj> dict() {
        ObjMap entries;
        getChar(in);
        for (;;) {
            skipSpace(in);
            if (peekChar(in) == '}') {
                getChar(in);
                return std::make_unique<DictObj>(std::move(entries));
            }
            std::string key = readWord(in);
            skipSpace(in);
            if (getChar(in) != '=') {
                throw ParseError("Parse error: expected equals.");
            }
            std::unique_ptr<Obj> entry = value();
            if (!entry) {
                throw ParseError("Parse error: expected semicolon or brace.");
            }
            // A repeated key keeps the later value.
            entries[std::move(key)] = std::move(entry);
            skipSpace(in);
            int c = peekChar(in);
            if (c == ';') {
                getChar(in);
            } else if (c != '}') {
                throw ParseError("Parse error: expected semicolon or brace.");
            }
        }
    }

    // Marks one more level of nesting for as long as it lives.
    class Level {
    public:
        explicit Level(Parser& owner) : parser(owner) {
            if (parser.depth == MaxNestingDepth) {
                throw ParseError("Parse error: nesting too deep.");
            }
            ++parser.depth;
        }
        ~Level() { --parser.depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& parser;
    };

private:
    std::istream& in;
    int depth = 0;
};

}  // namespace

std::unique_ptr<Obj> readValue(std::istream& in) {
    return Parser(in).value();
}

std::unique_ptr<Obj> readWordValue(std::istream& in) {
    Parser parser(in);
    Parser::Level level(parser);
    return parser.wordValue();
}

std::unique_ptr<Obj> readTuple(std::istream& in) {
    Parser parser(in);
    Parser::Level level(parser);
    return parser.tuple();
}

std::unique_ptr<Obj> readDict(std::istream& in) {
    Parser parser(in);
    Parser::Level level(parser);
    return parser.dict();
}
