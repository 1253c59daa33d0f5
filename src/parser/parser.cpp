// The stream operations of the reader.
#include "parser/parser.h"

#include "parser/char_input.h"
#include "parser/value_reader.h"

// Each call wraps the stream in a new StreamInput and ValueReader, so nesting depth starts from
// zero and only the stream carries anything over to the next call.
std::unique_ptr<Obj> readValue(std::istream& in) {
    StreamInput input(in);
    return ValueReader<StreamInput>(input).value();
}

std::unique_ptr<Obj> readWordValue(std::istream& in) {
    StreamInput input(in);
    ValueReader<StreamInput> reader(input);
    // Unlike value, wordValue does not count its own level; this makes the word level 1 and its
    // child level 2.
    ValueReader<StreamInput>::Level level(reader);
    return reader.wordValue();
}

std::unique_ptr<Obj> readTuple(std::istream& in) {
    StreamInput input(in);
    ValueReader<StreamInput> reader(input);
    ValueReader<StreamInput>::Level level(reader);
    return reader.tuple();
}

std::unique_ptr<Obj> readDict(std::istream& in) {
    StreamInput input(in);
    ValueReader<StreamInput> reader(input);
    ValueReader<StreamInput>::Level level(reader);
    return reader.dict();
}
