// A scene text read whole into memory, and where an offset into a text stands in lines and
// columns.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string_view>

/// The bytes of one scene file or stream, held for one load.
class SourceText {
public:
    SourceText() = default;
    SourceText(const SourceText&) = delete;
    SourceText& operator=(const SourceText&) = delete;
    ~SourceText();

    /// Opens the named file for reading. False when it cannot be opened or is a directory;
    /// opening never blocks, so a FIFO without a writer reads as an empty file.
    bool open(const char* filename);
    /// Reads from the open file, in large blocks, until the text holds at least count bytes
    /// or the file has ended. A read error ends the file where it happened.
    void readAtLeast(std::size_t count);
    /// Reads the rest of the open file and closes it.
    void readAll();
    /// Reads everything the stream still holds.
    void readStream(std::istream& in);

    std::string_view text() const { return std::string_view(bytes.get(), length); }

private:
    // Makes room for at least one more byte after the text.
    void grow();
    // Reads the rest of a large regular file, as long as it was when opened, on the worker
    // threads.
    void readRestOnThreads();

    int fd = -1;
    bool ended = false;
    bool regular = false;
    std::unique_ptr<char[]> bytes;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

/// A place in a scene text as its reader counts it: lines and columns from 1, every byte of a
/// line one column, a carriage return/newline pair one line end, so that a CR/LF text has the
/// positions of its LF twin.
struct SourcePosition {
    std::size_t line = 1;
    std::size_t column = 1;
    /// The line the place is on, without its line end.
    std::string_view lineText;
};

/// The position of the byte at offset. An offset at or past the end stands for the end of
/// input: the last line (a final line end does not start another) and the column after its
/// last character.
SourcePosition positionIn(std::string_view text, std::size_t offset);
