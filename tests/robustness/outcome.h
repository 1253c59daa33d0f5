// What an orderly batch run looks like from outside, whatever the input was.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace robustness {

/// Number of lines of text that begin with prefix.
inline int linesStartingWith(const std::string& text, const std::string& prefix) {
    int count = 0;
    for (size_t start = 0; start < text.size();) {
        if (text.compare(start, prefix.size(), prefix) == 0) {
            ++count;
        }
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return count;
}

/// Checks one batch run of a scene that may be anything: the run ended by itself with status 1
/// (no signal, no sanitizer report), printed at most one "Parse error: " line and nothing else
/// on standard output, and left a picture at picturePath exactly when the scene loaded.
inline void expectOrderlyRun(const testing_support::RunResult& r, const std::string& picturePath) {
    EXPECT_EQ(r.status, 1) << "stderr: " << r.err.substr(0, 2000);
    const bool parseError = r.out.rfind("Parse error: ", 0) == 0;
    EXPECT_TRUE(r.out.empty() || parseError) << r.out.substr(0, 500);
    EXPECT_LE(linesStartingWith(r.out, "Parse error: "), 1) << r.out.substr(0, 500);
    EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
    for (const char* sign : {"Sanitizer", "runtime error", "terminate called", "Aborted"}) {
        EXPECT_EQ(r.err.find(sign), std::string::npos) << r.err.substr(0, 2000);
    }
    const bool picture = testing_support::fileExists(picturePath);
    if (parseError || r.err.rfind("Error: ", 0) == 0) {
        EXPECT_FALSE(picture) << "a picture after a failed load";
    } else if (r.err.empty()) {
        EXPECT_TRUE(picture) << "a scene that loaded left no picture";
    }
}

/// Checks standard error after a run that printed out on standard output: nothing when the
/// scene loaded, and the located report of the scene file when it failed to parse.
inline void expectLocatedReportOnly(const testing_support::RunResult& r, const std::string& name) {
    if (r.out.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.err.rfind(name + ":", 0), 0u) << r.err.substr(0, 500);
        EXPECT_GE(r.err.size(), 2u);
        EXPECT_EQ(r.err.substr(r.err.size() - 2), "^\n") << r.err.substr(0, 500);
    }
}

}  // namespace robustness
