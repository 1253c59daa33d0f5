// Recursive-descent reader that turns scene-language text from a stream into value trees.
#pragma once

#include <istream>
#include <memory>

#include "parser/obj.h"

// Scene files are not read through these: the loader runs the same reader (value_reader.h)
// over the file's text in memory. Only tests call these stream forms.
//
// Each call reads one complete value and hands its tree to the caller, or throws ParseError
// and discards whatever it had built. A value may sit at most MaxNestingDepth levels deep (the
// value a call reads is level 1); deeper input fails with "Parse error: nesting too deep.".

/// Deepest level a value may have in one tree.
constexpr int MaxNestingDepth = 1000;

/// The next value, or null when only whitespace and comments remain.
std::unique_ptr<Obj> readValue(std::istream& in);

/// A word: true/false as a BooleanObj, an IdObj when the input ends or one of "}),;" follows,
/// otherwise a NamedObj whose child is the value after the word.
std::unique_ptr<Obj> readWordValue(std::istream& in);

/// A TupleObj of one or more values; the next character must be '('.
std::unique_ptr<Obj> readTuple(std::istream& in);

/// A DictObj of "key = value" entries; the next character must be '{'.
std::unique_ptr<Obj> readDict(std::istream& in);
