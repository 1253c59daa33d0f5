// Reading the elements of a flat list of number tuples (NumberTuplesObj): one at a time, and a
// long run of them at once on several threads.
#pragma once

#include <cstdint>
#include <limits>

#include "parser/char_input.h"
#include "parser/lexer.h"
#include "parser/number_tuples.h"

/// Reads one element of a flat list from in: '(' number { ',' number } ')', with the spaces
/// and comments the ordinary reading allows, and appends it to list. Anything else leaves the
/// list and the input as they were and returns false, so that the element is read the ordinary
/// way, with the ordinary errors.
template <class Input>
bool readNumberTuple(Input& in, NumberTupleList& list) {
    if constexpr (Input::inMemory) {
        const char* const open = in.cursor();
        const std::size_t mark = list.numbers.size();
        in.get();
        for (;;) {
            if (!lexer::skipSpace(in) || !lexer::isNumberStart(in.peek())) {
                break;
            }
            list.numbers.push_back(lexer::readNumberValue(in));
            lexer::skipSpace(in);
            const int c = in.get();
            if (c == ')') {
                if (list.numbers.size() > std::numeric_limits<std::uint32_t>::max()) {
                    break;
                }
                list.ends.push_back(static_cast<std::uint32_t>(list.numbers.size()));
                return true;
            }
            if (c != ',') {
                break;
            }
        }
        list.numbers.resize(mark);
        in.moveTo(open);
    }
    return false;
}

/// With the input right after a comma of a flat list, reads on the worker threads the elements
/// that follow, as far as each is a number tuple followed by a comma, and appends them to list;
/// the input is left after the last such comma, as reading them one by one would leave it.
/// What comes after (the last element, the closing parenthesis, anything that does not fit
/// the flat form, any error) is left to the ordinary reading. Does nothing for a short rest of
/// the text, on one thread, or on a thread of another job.
void readNumberTuplesAhead(MemoryInput& in, NumberTupleList& list);
