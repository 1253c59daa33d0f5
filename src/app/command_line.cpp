// The option scanner: '-' or '/' followed by one character, values attached or separate.
#include "app/command_line.h"

#include <cctype>
#include <cstring>

// Walks argv one step per call, keeping its position in process-wide variables, so each call
// resumes where the previous one stopped. scanOption classifies the argument and finds its value.
// nextOption reduces that result to a character or -1 and leaves the value in optionValue.
RayTracer* theEngine = nullptr;
const char* programName = nullptr;
int optionIndex = 1;
int lastOptionIndex = 0;
const char* optionValue = nullptr;
int imageWidth = 150;
int imageHeight = 0;
bool showTiming = false;

namespace {

bool startsOption(const char* a) { return a[0] == '-' || a[0] == '/'; }

}  // namespace

int scanOption(int argc, char** argv, const char* options, const char*& value) {
    if (optionIndex >= argc) {
        value = nullptr;
        ++optionIndex;
        lastOptionIndex = optionIndex - 1;
        return 0;
    }
    const char* a = argv[optionIndex];
    int result;
    if (!startsOption(a)) {
        value = a;
        result = 1;
    } else {
        const unsigned char c = static_cast<unsigned char>(a[1]);
        // strchr would also match the terminating null, and ':' only marks options that take a
        // value, so both are excluded.
        const char* entry = c != '\0' && c != ':' ? std::strchr(options, c) : nullptr;
        if (!(std::isalnum(c) || std::ispunct(c)) || entry == nullptr) {
            value = a;
            result = -1;
        } else {
            result = c;
            if (entry[1] != ':') {
                // No value; further characters of the argument are ignored.
                value = nullptr;
            } else if (a[2] != '\0') {
                value = a + 2;
            } else if (optionIndex + 1 < argc && !startsOption(argv[optionIndex + 1])) {
                // For "-w 300" at index 1, with "w:" in options, the value is argv[2], optionIndex
                // ends at 3 and lastOptionIndex at 2.
                ++optionIndex;
                value = argv[optionIndex];
            } else {
                value = nullptr;
            }
        }
    }
    ++optionIndex;
    lastOptionIndex = optionIndex - 1;
    return result;
}

int nextOption(int argc, char** argv, const char* options) {
    const int r = scanOption(argc, argv, options, optionValue);
    // The first non-option argument is already consumed here: lastOptionIndex is its index,
    // optionValue its text.
    if (r == 0 || r == 1) {
        return -1;
    }
    if (r == -1) {
        return static_cast<unsigned char>(argv[lastOptionIndex][1]);
    }
    return r;
}
