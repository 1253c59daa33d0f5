// What went wrong, and where, when a scene file did not load.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parser/parse_error.h"

/// A failed load as the user should read it.
struct SceneReadError {
    /// The scene file's name as it was given.
    std::string fileName;
    /// Line and column of the fault, from 1; both 0 when the file could not be read at all.
    std::size_t line = 0;
    std::size_t column = 0;
    /// The message, without the "Parse error: " that standard output puts before it (nor the
    /// one that the reader's own messages begin with).
    std::string message;
    /// The line of the fault as it stands in the file, without its line end.
    std::string sourceLine;

    /// Whether the error says where it is.
    bool hasPosition() const { return line > 0; }

    /// The error of a text that failed to load: where its offset stands in text.
    static SceneReadError located(const std::string& fileName, std::string_view text,
                                  const ParseError& error);
    /// An error without a position, such as a file that cannot be read.
    static SceneReadError unlocated(const std::string& fileName, const std::string& message);
};

/// "NAME:LINE:COLUMN: MESSAGE", then the source line and a caret under the column, both
/// indented by four spaces; each line ends in a newline. A very long source line is shown as
/// the part around the column, with "..." where it is cut. Without a position, "NAME: MESSAGE".
std::string locatedReport(const SceneReadError& error);
