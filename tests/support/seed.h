// The seed policy of the property tests: one fixed default per test, ORV_TEST_SEED to replay
// another, and the seed in every failure message.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace testing_support {

/// ORV_TEST_SEED when it is set, otherwise the test's own fixed seed.
inline std::uint64_t testSeed(std::uint64_t fallback) {
    const char* s = std::getenv("ORV_TEST_SEED");
    return (s != nullptr && *s != '\0') ? std::strtoull(s, nullptr, 10) : fallback;
}

/// The line a SCOPED_TRACE shows on failure, with the command that replays the case.
inline std::string seedTrace(std::uint64_t seed) {
    return "seed " + std::to_string(seed) + " (rerun with ORV_TEST_SEED=" + std::to_string(seed) +
           ")";
}

}  // namespace testing_support
