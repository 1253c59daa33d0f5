// Flat tuples of numbers, and their expansion into value objects where a consumer needs those.
#include "parser/number_tuples.h"

#include <utility>

#include "parser/char_input.h"
#include "parser/lexer.h"

NumberTuplesObj::NumberTuplesObj(std::string_view text, NumberTupleList tupleList)
    : source(text), list(std::move(tupleList)) {}

NumberTuplesObj::~NumberTuplesObj() = default;

std::string NumberTuplesObj::typeName() const { return "tuple"; }

void NumberTuplesObj::printTo(std::ostream& out) const {
    out << '(';
    const char* separator = "";
    for (const auto& element : asTuple()) {
        out << separator;
        element->printTo(out);
        separator = ", ";
    }
    out << ')';
}

const ObjList& NumberTuplesObj::asTuple() const {
    if (!expanded) {
        auto elements = std::make_unique<ObjList>();
        elements->reserve(list.count());
        const std::vector<std::size_t> starts =
            numberTupleStarts(source, sourceOffset(), list.count());
        for (std::size_t k = 0; k < list.count(); ++k) {
            elements->push_back(
                expandNumberTuple(source, starts[k], list.numbersOf(k), list.sizeOf(k)));
        }
        expanded = std::move(elements);
    }
    return *expanded;
}

std::size_t NumberTuplesObj::elementOffset(std::size_t k) const {
    return numberTupleStarts(source, sourceOffset(), k + 1)[k];
}

std::vector<std::size_t> numberTupleStarts(std::string_view source, std::size_t open,
                                           std::size_t count) {
    // The list was read as '(' element { ',' element } ')' and each element as '(' number
    // { ',' number } ')', with space and comments between any two of them.
    MemoryInput in(source.data(), source.data() + source.size());
    in.moveTo(source.data() + open);
    in.get();
    std::vector<std::size_t> starts;
    starts.reserve(count);
    while (starts.size() < count) {
        lexer::skipSpace(in);
        starts.push_back(in.offset());
        in.get();
        int c;
        do {
            lexer::skipSpace(in);
            lexer::readNumberValue(in);
            lexer::skipSpace(in);
            c = in.get();
        } while (c == ',');
        lexer::skipSpace(in);
        in.get();
    }
    return starts;
}

std::unique_ptr<Obj> expandNumberTuple(std::string_view source, std::size_t start,
                                       const double* numbers, std::size_t count) {
    // The element was read as '(' number { ',' number } ')' with space and comments between
    // any two of them; reading it again that way finds where each number starts.
    MemoryInput in(source.data(), source.data() + source.size());
    in.moveTo(source.data() + start);
    in.get();
    ObjList elements;
    elements.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        lexer::skipSpace(in);
        auto scalar = std::make_unique<ScalarObj>(numbers[i]);
        scalar->setSourceOffset(in.offset());
        lexer::readNumberValue(in);
        lexer::skipSpace(in);
        in.get();
        elements.push_back(std::move(scalar));
    }
    auto tuple = std::make_unique<TupleObj>(std::move(elements));
    tuple->setSourceOffset(start);
    return tuple;
}
