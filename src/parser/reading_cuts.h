// Where the reader cuts a long scene text for its threads.
#pragma once

#include <cstddef>

/// Where a text is cut into pieces and how many primitives in a row are built on several
/// threads; tests cut small texts into many pieces.
struct ReadingCuts {
    /// Bytes per piece; 0 lets the reader choose from the text's length and the threads.
    std::size_t pieceBytes = 0;
    /// Fewer geometry directives in a row are built on one thread.
    std::size_t minRun = 256;
};
