// Scene texts whose header word or version is wrong, with the message each fails with: read
// from memory by the loader's tests and from files by the program's.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Supplies a table of malformed scene openings, each paired with a label and the complete error
// text expected for it. The cases follow the order in which an opening can go wrong: first the
// header word and the separator after it, then the presence of a number, then that number's value.
// A text with several faults is listed with the message of the earliest one, as with the overlong
// word that is followed by a valid version.
struct HeaderErrorCase {
    const char* name;
    // An owning string, because one case is assembled at run time from 200 repeated letters; the
    // other two members point at literals.
    std::string text;
    // A rejected version is quoted as a single-precision number, so 1e50 reads inf and 1e-50 reads
    // 0.
    const char* message;
};

/// Every way of getting the header or the version wrong that the tests check.
inline const std::vector<HeaderErrorCase>& headerErrorCases() {
    // Built on the first call and shared by later ones. The case 1.0000002 shows why a message can
    // seem to contradict itself: in single precision the number becomes about 1.00000024, which is
    // not 1 and is refused, yet six significant digits print it as 1.
    static const std::vector<HeaderErrorCase> cases = {
        {"empty input", "", "Input is not an ORV input file."},
        {"cut-off header", "ORV-ray", "Input is not an ORV input file."},
        {"header word one letter short", "ORV-raytrace 1.0", "Input is not an ORV input file."},
        {"letter case differs", "orv-raytracer 1.0", "Input is not an ORV input file."},
        {"blank line before the header", "\nORV-raytracer 1.0", "Input is not an ORV input file."},
        {"comment before the header", "// scene\nORV-raytracer 1.0",
         "Input is not an ORV input file."},
        {"no separator after the header", "ORV-raytracer1.0", "Input is not an ORV input file."},
        {"header ended by a comma", "ORV-raytracer, 1.0", "Input is not an ORV input file."},
        {"header word too long", std::string(200, 'x') + " 1.0", "Input is not an ORV input file."},
        {"header and nothing else", "ORV-raytracer",
         "Input has no version number, need version 1.0"},
        {"header and a newline", "ORV-raytracer\n",
         "Input has no version number, need version 1.0"},
        {"header, CR/LF and nothing else", "ORV-raytracer\r\n",
         "Input has no version number, need version 1.0"},
        {"version is a word", "ORV-raytracer one\n",
         "Input has no version number, need version 1.0"},
        {"version replaced by a directive", "ORV-raytracer\ncamera { }",
         "Input has no version number, need version 1.0"},
        {"version 2", "ORV-raytracer 2", "Input is version 2, need version 1.0"},
        {"version 1.5", "ORV-raytracer 1.5\n", "Input is version 1.5, need version 1.0"},
        {"version 0.9", "ORV-raytracer 0.9\n", "Input is version 0.9, need version 1.0"},
        {"negative version", "ORV-raytracer -1\n", "Input is version -1, need version 1.0"},
        {"version just above 1 in single precision", "ORV-raytracer 1.0000002\n",
         "Input is version 1, need version 1.0"},
        {"version 2 with CR/LF", "ORV-raytracer\r\n2\r\n", "Input is version 2, need version 1.0"},
        {"version beyond single precision", "ORV-raytracer 1e50\n",
         "Input is version inf, need version 1.0"},
        {"negative version beyond single precision", "ORV-raytracer -1e50\n",
         "Input is version -inf, need version 1.0"},
        {"version below single precision", "ORV-raytracer 1e-50\n",
         "Input is version 0, need version 1.0"},
        {"header without a separator before a newline", "ORV-raytracer1.0\n",
         "Input is not an ORV input file."},
        {"version v1", "ORV-raytracer v1\n", "Input has no version number, need version 1.0"},
        {"version 2 and a newline", "ORV-raytracer 2\n", "Input is version 2, need version 1.0"},
    };
    // The reference stays valid until the process ends, so callers may keep pointers to the cases.
    return cases;
}

}  // namespace testing_support
