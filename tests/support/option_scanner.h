// Starting the batch command line's option scanner again, for tests that scan several
// argument lists in one process.
#pragma once

#include "app/command_line.h"

namespace testing_support {

/// Resets the scanner to the first argument, as the program starts it.
inline void resetOptionScanner() {
    optionIndex = 1;
    lastOptionIndex = 0;
    optionValue = nullptr;
}

}  // namespace testing_support
