// Scene inputs that strain the machine rather than the grammar, through the program: devices
// in place of scene files, hundreds of megabytes of input, images and scenes larger than the
// memory the program may use. Each ends with a picture or one clear message, in bounded time.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ASAN 1
#endif
#endif

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::RunResult;
using testing_support::runShell;
using testing_support::shellQuote;

/// Runs a shell command line in a fresh folder with $ORV naming the program; every program run
/// is bounded by timeout, so a hang fails the test instead of stalling the suite.
RunResult shellIn(const std::string& dir, const std::string& command) {
    return runShell("cd " + shellQuote(dir) + " && ORV=" + shellQuote(ORV_EXECUTABLE) +
                    " && unset DISPLAY && " + command);
}

const char* const Lit =
    "camera { position = (0, 0, 4); }\\n"
    "point_light { position = (2, 3, 4); color = (1, 1, 1); }\\n";

TEST(ResourcesTest, DevicesAsSceneFiles) {
    // Names without a leading slash, which would read as an option: links in the folder.
    const std::string dir = makeTempDir();
    for (const char* device : {"null", "zero", "urandom"}) {
        SCOPED_TRACE(device);
        const RunResult r = shellIn(dir, std::string("ln -sf /dev/") + device +
                                             " scene.ray && timeout 60 \"$ORV\" -w 8 scene.ray "
                                             "out.bmp");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Parse error: Input is not an ORV input file.\n");
        // The device is refused on its first bytes, so even an endless one ends the run.
        EXPECT_EQ(r.err.rfind("scene.ray:1:1: Input is not an ORV input file.\n    ", 0), 0u)
            << r.err.substr(0, 300);
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
}

TEST(ResourcesTest, HundredsOfMegabytesOfInput) {
    // Through a pipe, so the test needs no disk space: 200 MB of blanks, a comment of 100 MB
    // and a string of 50 MB around a small scene, which renders.
    const std::string dir = makeTempDir();
    const std::string command =
        std::string("ln -s /dev/stdin scene.ray && { printf 'ORV-raytracer 1.0\\n") + Lit +
        "'; head -c 200000000 /dev/zero | tr '\\0' ' '; printf '//'; "
        "head -c 100000000 /dev/zero | tr '\\0' c; printf '\\nmaterial { name = \"'; "
        "head -c 50000000 /dev/zero | tr '\\0' s; printf '\"; }\\n"
        "sphere { material = { diffuse = (1, 0, 0); }; }\\n'; } | "
        "timeout 250 \"$ORV\" -w 8 scene.ray out.bmp";
    const RunResult r = shellIn(dir, command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fileExists(dir + "/out.bmp"));
}

TEST(ResourcesTest, ImagesBeyondTheBufferAreRefused) {
    // 30000 x 30000 pixels need 2.7 GB, more than the buffer's size can express.
    const std::string dir = makeTempDir();
    const RunResult r = shellIn(dir, std::string("printf 'ORV-raytracer 1.0\\n") + Lit +
                                         "camera { aspectratio = 1; }\\n' > scene.ray && "
                                         "timeout 60 \"$ORV\" -w 30000 scene.ray out.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot allocate an image of 30000 x 30000 pixels"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(dir + "/out.bmp"));
}

TEST(ResourcesTest, LimitedMemory) {
#ifdef ORV_ASAN
    GTEST_SKIP() << "an address space limit leaves no room for AddressSanitizer's shadow memory";
#else
    // The program under an address space limit of 400 MB: a picture or a scene larger than
    // that is one clear message, never a crash.
    struct Case {
        const char* name;
        std::string command;
        const char* message;
    };
    const std::string limit = "(ulimit -v 400000 && exec timeout 120 \"$ORV\" ";
    const Case cases[] = {
        {"image",
         std::string("printf 'ORV-raytracer 1.0\\n") + Lit +
             "camera { aspectratio = 1; }\\n' > scene.ray && " + limit +
             "-w 12000 scene.ray out.bmp)",
         "cannot allocate an image of 12000 x 12000 pixels"},
        {"word of 600 MB",
         "ln -s /dev/stdin scene.ray && { printf 'ORV-raytracer 1.0\\n'; "
         "head -c 600000000 /dev/zero | tr '\\0' w; } | " +
             limit + "-w 8 scene.ray out.bmp)",
         "Error: not enough memory to read scene file scene.ray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        const RunResult r = shellIn(dir, c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
#endif
}

}  // namespace
