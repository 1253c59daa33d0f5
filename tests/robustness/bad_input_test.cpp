// Damaged and hostile scene files: cut-off files, flipped bytes, binary garbage, odd line ends
// and NUL characters, and single tokens of many megabytes, each loaded in the process and run
// through the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "parser/scene_loader.h"
#include "robustness/outcome.h"
#include "robustness/render_input.h"
#include "support/test_support.h"

namespace {

using robustness::expectLocatedReportOnly;
using robustness::expectOrderlyRun;
using robustness::InputOutcome;
using robustness::loadAndRender;
using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::runOrv;
using testing_support::RunResult;
using testing_support::writeFile;

const std::string Header = "ORV-raytracer 1.0\n";

std::string exampleScene() {
    const std::string text = readFile(std::string(ORV_SOURCE_DIR) + "/examples/showcase.ray");
    EXPECT_GT(text.size(), 500u) << "examples/showcase.ray is missing";
    return text;
}

// The seed of a randomised test: ORV_TEST_SEED when set, so a failure can be replayed, and
// otherwise a fresh one. It is printed either way.
uint32_t testSeed() {
    uint32_t seed = std::random_device{}();
    if (const char* fixed = std::getenv("ORV_TEST_SEED")) {
        seed = static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    }
    std::printf("seed %u (replay with ORV_TEST_SEED=%u)\n", seed, seed);
    return seed;
}

// In the process: the text loads or fails with a ParseError, nothing else escapes and the
// render of what loaded ends. The sanitizer build checks the memory behind it.
void expectLoadsOrRefuses(const std::string& text) { EXPECT_NO_THROW(loadAndRender(text)); }

// Through the program, in a folder of its own so that every run starts without a picture.
RunResult runScene(const std::string& dir, const std::string& text) {
    ::unlink((dir + "/out.bmp").c_str());
    writeFile(dir + "/scene.ray", text);
    return runOrv("-r 2 -w 6 scene.ray out.bmp", dir);
}

TEST(BadInputTest, EveryPrefixOfAnExampleLoadsOrFailsCleanly) {
    const std::string full = exampleScene();
    std::vector<size_t> loaded;
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes");
        InputOutcome outcome = InputOutcome::Refused;
        EXPECT_NO_THROW(outcome = loadAndRender(full.substr(0, n)));
        if (outcome != InputOutcome::Refused) {
            loaded.push_back(n);
        }
    }
    // Cuts between directives load; so does the whole file. Cuts inside one do not.
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(loaded.back(), full.size());
    EXPECT_LT(loaded.size(), full.size() / 2);

    // A sample through the program, the cut-off header and the last bytes included.
    const std::string dir = makeTempDir();
    for (size_t n = 0; n <= full.size(); n += (n < 24 || n + 4 > full.size()) ? 1 : 97) {
        SCOPED_TRACE("first " + std::to_string(n) + " bytes through the program");
        expectOrderlyRun(runScene(dir, full.substr(0, n)), dir + "/out.bmp");
    }
}

TEST(BadInputTest, RandomByteChangesLoadOrFailCleanly) {
    const uint32_t seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string full = exampleScene();
    // Bytes that matter to the reader are drawn more often than others.
    const std::string special = std::string("(){}=;,/*\"-.e0123456789 \t\r\n") + '\0';
    auto mutate = [&] {
        std::string text = full;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = rng() % text.size();
            const uint32_t kind = rng() % 4;
            const char byte =
                rng() % 2 ? special[rng() % special.size()] : static_cast<char>(rng() % 256);
            if (kind == 0) {
                text.erase(at, 1);
            } else if (kind == 1) {
                text.insert(at, 1, byte);
            } else {
                text[at] = byte;
            }
        }
        return text;
    };
    for (int i = 0; i < 1500; ++i) {
        SCOPED_TRACE("mutant " + std::to_string(i));
        expectLoadsOrRefuses(mutate());
    }
    const std::string dir = makeTempDir();
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE("mutant through the program " + std::to_string(i));
        expectOrderlyRun(runScene(dir, mutate()), dir + "/out.bmp");
    }
}

TEST(BadInputTest, BinaryGarbage) {
    const uint32_t seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto noise = [&rng](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) {
            c = static_cast<char>(rng() % 256);
        }
        return s;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"noise", noise(4096)},
        {"noise after the header", Header + noise(4096)},
        {"noise inside a directive", Header + "camera { fov = " + noise(512) + "; }\n"},
        {"NUL bytes", std::string(4096, '\0')},
        {"NUL bytes after the header", Header + std::string(4096, '\0')},
        {"bytes above 127 after the header", Header + std::string(4096, '\xff')},
        {"a picture as a scene", "BM" + noise(200)},
    };
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectLoadsOrRefuses(c.text);
        expectOrderlyRun(runScene(dir, c.text), dir + "/out.bmp");
    }
}

TEST(BadInputTest, LineEndsAndNulCharacters) {
    const std::string camera = "camera { fov = 30; }";
    struct Case {
        const char* name;
        std::string text;
        std::string out;  // standard output; empty when the scene renders
    };
    const Case cases[] = {
        {"CR/LF throughout", "ORV-raytracer\r\n1.0\r\n\r\n" + camera + "\r\n", ""},
        {"CR alone does not end the header word", "ORV-raytracer\r1.0\n",
         "Parse error: Input is not an ORV input file.\n"},
        {"CR alone separates values", Header + "camera {\rfov\r=\r30;\r}\r", ""},
        {"CR alone is part of a word", Header + "camera\r{ fov = 30; }\n",
         "Parse error: Unrecognized object: camera\r\n"},
        {"NUL after the header", Header + std::string(1, '\0'),
         "Parse error: Unrecognized object: " + std::string(1, '\0') + "\n"},
        {"NUL inside a keyword", Header + "cam" + std::string(1, '\0') + "era { }\n",
         "Parse error: Unrecognized object: cam" + std::string(1, '\0') + "era\n"},
        {"NUL ends a number", Header + "camera { fov = 3" + std::string(1, '\0') + "0; }\n",
         "Parse error: Parse error: expected semicolon or brace.\n"},
        {"NUL inside a string",
         Header + "material { name = \"a" + std::string(1, '\0') + "b\"; }\n", ""},
        {"NUL inside the header word", "ORV-raytracer" + std::string(1, '\0') + " 1.0\n",
         "Parse error: Input is not an ORV input file.\n"},
        {"byte-order mark", "\xef\xbb\xbf" + Header,
         "Parse error: Input is not an ORV input file.\n"},
    };
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = runScene(dir, c.text);
        EXPECT_EQ(r.out, c.out);
        expectLocatedReportOnly(r, "scene.ray");
        expectOrderlyRun(r, dir + "/out.bmp");
    }
}

TEST(BadInputTest, HugeSingleTokens) {
    // Sixteen megabytes each: large enough that anything quadratic in the length of a token
    // would not finish, small enough for every run of the suite.
    const size_t size = 16u << 20;
    const std::string word(size, 'w');
    const std::string lit = "point_light { position = (0, 0, 4); color = (1, 1, 1); }\n";
    struct Case {
        const char* name;
        std::string text;
        std::string out;
    };
    const Case cases[] = {
        {"word", Header + word + "\n", "Parse error: Unrecognized object: " + word + "\n"},
        {"word as a dictionary key", Header + "camera { " + word + " = 1; }\n", ""},
        {"string", Header + "material { name = \"" + word + "\"; }\n", ""},
        {"number", Header + lit + "camera { fov = " + std::string(size, '7') + "; }\n", ""},
        {"comment", Header + lit + "//" + word + "\nsphere { material = { }; }\n", ""},
        {"block comment", Header + lit + "/*" + std::string(size, '*') + "*/\n", ""},
        {"spaces", Header + lit + std::string(size, ' ') + "sphere { material = { }; }\n", ""},
        {"unterminated string", Header + "material { name = \"" + word,
         "Parse error: Parse error: unterminated string.\n"},
    };
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = runScene(dir, c.text);
        EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 200);
        expectLocatedReportOnly(r, "scene.ray");
        expectOrderlyRun(r, dir + "/out.bmp");
    }
}

}  // namespace
