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
        for (std::size_t k = 0; k < list.count(); ++k) {
            elements->push_back(
                expandNumberTuple(source, list.starts[k], list.numbersOf(k), list.sizeOf(k)));
        }
        expanded = std::move(elements);
    }
    return *expanded;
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
