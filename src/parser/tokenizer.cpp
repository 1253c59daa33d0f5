// The tokenizer's stream operations.
#include "parser/tokenizer.h"

#include "parser/char_input.h"
#include "parser/lexer.h"

// Each function here wraps the stream in an adapter that lives for one call, so only the stream
// carries the reading position to the next.
bool skipSpace(std::istream& in) {
    StreamInput input(in);
    return lexer::skipSpace(input);
}

std::string readWord(std::istream& in) {
    StreamInput input(in);
    return lexer::readWord(input);
}

std::unique_ptr<StringObj> readString(std::istream& in) {
    StreamInput input(in);
    return std::make_unique<StringObj>(lexer::readStringText(input));
}

// The text "1-2" is consumed whole, yet gives 1.
std::unique_ptr<ScalarObj> readNumber(std::istream& in) {
    StreamInput input(in);
    return std::make_unique<ScalarObj>(lexer::readNumberValue(input));
}
