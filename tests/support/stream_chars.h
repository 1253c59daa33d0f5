// Character access on a stream exactly as the tokenizer's stream operations read it, for tests
// that look at what those operations left behind.
#pragma once

#include <istream>

#include "parser/char_input.h"

namespace testing_support {

/// The next character without consuming it, or EOF.
inline int peekChar(std::istream& in) { return StreamInput(in).peek(); }

/// Consumes and returns the next character (a CR/LF pair as one '\n'), or EOF.
inline int getChar(std::istream& in) { return StreamInput(in).get(); }

}  // namespace testing_support
