// Located scene errors and the lines that show them.
#include "parser/scene_read_error.h"

#include <algorithm>

#include "parser/source_text.h"

namespace {

// Lines longer than this are shown as a part of ShownPart characters around the column.
constexpr std::size_t LongLine = 200;
constexpr std::size_t ShownPart = 160;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string withoutReaderPrefix(const std::string& message) {
    for (const char* prefix : {"Parse error: ", "Parse Error: "}) {
        const std::string p(prefix);
        if (message.compare(0, p.size(), p) == 0) {
            return message.substr(p.size());
        }
    }
    return message;
}

}  // namespace

SceneReadError SceneReadError::located(const std::string& fileName, std::string_view text,
                                       const ParseError& error) {
    SceneReadError e;
    e.fileName = fileName;
    e.message = withoutReaderPrefix(error.getMessage());
    if (error.sourceOffset() != NoSourceOffset) {
        const SourcePosition position = positionIn(text, error.sourceOffset());
        e.line = position.line;
        e.column = position.column;
        e.sourceLine = std::string(position.lineText);
    }
    return e;
}

SceneReadError SceneReadError::unlocated(const std::string& fileName, const std::string& message) {
    SceneReadError e;
    e.fileName = fileName;
    e.message = message;
    return e;
}

std::string locatedReport(const SceneReadError& error) {
    if (!error.hasPosition()) {
        return error.fileName + ": " + error.message + "\n";
    }
    const std::string& line = error.sourceLine;
    std::size_t caret = std::min(error.column - 1, line.size());
    std::size_t from = 0;
    std::size_t to = line.size();
    if (line.size() > LongLine) {
        from = caret > ShownPart / 2 ? caret - ShownPart / 2 : 0;
        to = std::min(line.size(), from + ShownPart);
        // Cut between characters, not inside one.
        while (from > 0 && from < line.size() && isContinuationByte(line[from])) {
            --from;
        }
        while (to < line.size() && isContinuationByte(line[to])) {
            ++to;
        }
    }
    std::string shown = line.substr(from, to - from);
    // Under the column the caret line keeps the line's tabs, so that it lines up with the text
    // however the terminal sets tabs; the further bytes of a UTF-8 character take no room.
    std::string marks;
    if (from > 0) {
        shown = "..." + shown;
        marks = "   ";
    }
    if (to < line.size()) {
        shown += "...";
    }
    for (std::size_t i = from; i < caret; ++i) {
        if (line[i] == '\t') {
            marks += '\t';
        } else if (!isContinuationByte(line[i])) {
            marks += ' ';
        }
    }
    return error.fileName + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": " + error.message + "\n    " + shown + "\n    " + marks + "^\n";
}
