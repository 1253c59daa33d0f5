// The recursive-descent reader of the scene language, written once for both character inputs.
// In memory it also gives long lists of number tuples their flat form (NumberTuplesObj).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "parser/char_input.h"
#include "parser/lexer.h"
#include "parser/number_tuple_reading.h"
#include "parser/number_tuples.h"
#include "parser/obj.h"
#include "parser/parse_error.h"
#include "parser/parser.h"

/// Reads value trees from one input. Each call reads one complete value and hands its tree to
/// the caller, or throws ParseError, located where the fault was noticed, and discards whatever
/// it had built. Every value records where it starts.
template <class Input>
class ValueReader {
public:
    explicit ValueReader(Input& input) : in(input) {}

    /// The next value, or null when only whitespace and comments remain.
    std::unique_ptr<Obj> value() {
        if (!lexer::skipSpace(in)) {
            return nullptr;
        }
        return dispatch();
    }

    /// Reads the value whose first character is next; the caller has skipped the space before
    /// it.
    std::unique_ptr<Obj> dispatch() {
        Level level(*this);
        const std::size_t start = in.offset();
        const int c = in.peek();
        std::unique_ptr<Obj> result;
        if (lexer::isNumberStart(c)) {
            result = std::make_unique<ScalarObj>(lexer::readNumberValue(in));
        } else if (c == '"') {
            result = std::make_unique<StringObj>(lexer::readStringText(in));
        } else if (c == '(') {
            result = tuple();
        } else if (c == '{') {
            result = dict();
        } else {
            result = wordValue();
        }
        result->setSourceOffset(start);
        return result;
    }

    /// true/false as a BooleanObj, an IdObj when the input ends or one of "}),;" follows,
    /// otherwise a NamedObj whose child is the value after the word.
    std::unique_ptr<Obj> wordValue() {
        std::string word = lexer::readWord(in);
        if (word == "true") {
            return std::make_unique<BooleanObj>(true);
        }
        if (word == "false") {
            return std::make_unique<BooleanObj>(false);
        }
        if (!lexer::skipSpace(in) || isCloser(in.peek())) {
            return std::make_unique<IdObj>(std::move(word));
        }
        std::unique_ptr<Obj> child = dispatch();
        return std::make_unique<NamedObj>(std::move(word), std::move(child));
    }

    /// A tuple of one or more values; the next character is '('.
    std::unique_ptr<Obj> tuple() {
        const std::size_t open = in.offset();
        in.get();
        ObjList elements;
        // Most tuples are points, colours and faces; room for four saves two regrowths each.
        elements.reserve(4);
        // In memory, a tuple whose elements are all tuples of numbers is kept flat for as long
        // as it stays one; the first other element turns it into an ordinary tuple. Its numbers
        // sit two levels deeper than the tuple, so it is kept flat only where they may.
        NumberTupleList flat;
        bool flatSoFar = Input::inMemory && depth + 2 <= MaxNestingDepth;
        for (;;) {
            if (!lexer::skipSpace(in)) {
                throw ParseError("Parse error: expected comma.", in.offset());
            }
            bool read = false;
            if (flatSoFar) {
                read = in.peek() == '(' && readNumberTuple(in, flat);
                if (read && flat.count() == EstimateAfter) {
                    reserveForTheRest(flat, open);
                }
                if (!read) {
                    expandInto(flat, elements, open);
                    flatSoFar = false;
                }
            }
            if (!read) {
                elements.push_back(dispatch());
            }
            lexer::skipSpace(in);
            const std::size_t at = in.offset();
            const int c = in.get();
            if (c == ')') {
                break;
            }
            if (c != ',') {
                throw ParseError("Parse error: expected comma.", at);
            }
            if constexpr (Input::inMemory) {
                // A list this long is likely to go on for long: the rest is read ahead on
                // several threads as far as it keeps the flat form.
                if (flatSoFar && flat.count() == EstimateAfter) {
                    readNumberTuplesAhead(in, flat);
                }
            }
        }
        if (flatSoFar) {
            return std::make_unique<NumberTuplesObj>(source(), std::move(flat));
        }
        return std::make_unique<TupleObj>(std::move(elements));
    }

    /// A dictionary of "key = value" entries; the next character is '{'.
    std::unique_ptr<Obj> dict() {
        ObjMap entries;
        in.get();
        for (;;) {
            lexer::skipSpace(in);
            if (in.peek() == '}') {
                in.get();
                return std::make_unique<DictObj>(std::move(entries));
            }
            std::string key = lexer::readWord(in);
            lexer::skipSpace(in);
            const std::size_t equals = in.offset();
            if (in.get() != '=') {
                throw ParseError("Parse error: expected equals.", equals);
            }
            std::unique_ptr<Obj> entry = value();
            if (!entry) {
                throw ParseError("Parse error: expected semicolon or brace.", in.offset());
            }
            // A repeated key keeps the later value.
            entries[std::move(key)] = std::move(entry);
            lexer::skipSpace(in);
            const std::size_t after = in.offset();
            const int c = in.peek();
            if (c == ';') {
                in.get();
            } else if (c != '}') {
                throw ParseError("Parse error: expected semicolon or brace.", after);
            }
        }
    }

    /// Marks one more level of nesting for as long as it lives.
    class Level {
    public:
        explicit Level(ValueReader& owner) : reader(owner) {
            if (reader.depth == MaxNestingDepth) {
                throw ParseError("Parse error: nesting too deep.", reader.in.offset());
            }
            ++reader.depth;
        }
        ~Level() { --reader.depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        ValueReader& reader;
    };

private:
    static bool isCloser(int c) { return c == '}' || c == ')' || c == ',' || c == ';'; }

    std::string_view source() const {
        if constexpr (Input::inMemory) {
            return std::string_view(in.start(), static_cast<std::size_t>(in.limit() - in.start()));
        } else {
            return {};
        }
    }

    // A long list grows its arrays once, to what the rest of the text could hold at the
    // density of its first elements (at most MaxGrowth times as many), instead of doubling over
    // and over. Room that the list does not take is never touched and costs no memory; room
    // that cannot be had is left to the ordinary growth.
    static constexpr std::size_t EstimateAfter = 256;
    static constexpr double MaxGrowth = 8192;

    void reserveForTheRest(NumberTupleList& list, std::size_t open) {
        if constexpr (Input::inMemory) {
            const double read = static_cast<double>(in.offset() - open);
            const double rest = static_cast<double>(in.limit() - in.cursor());
            const double scale = std::min(MaxGrowth, 1.0 + rest / read);
            try {
                list.numbers.reserve(static_cast<std::size_t>(list.numbers.size() * scale));
                list.ends.reserve(static_cast<std::size_t>(list.ends.size() * scale));
            } catch (const std::bad_alloc&) {
            }
        }
    }

    // Turns the elements read flat so far, from the list whose '(' is at open, into values.
    void expandInto(NumberTupleList& list, ObjList& elements, std::size_t open) {
        if (list.count() == 0) {
            return;
        }
        const std::vector<std::size_t> starts = numberTupleStarts(source(), open, list.count());
        for (std::size_t k = 0; k < list.count(); ++k) {
            elements.push_back(
                expandNumberTuple(source(), starts[k], list.numbersOf(k), list.sizeOf(k)));
        }
        list = NumberTupleList();
    }

    Input& in;
    int depth = 0;
};
