// The live preview's reader thread: outcomes handed over once, the newest request winning,
// cancelled requests never handed over.
#include <gtest/gtest.h>
#include <poll.h>

#include <regex>
#include <string>

#include "support/test_support.h"
#include "ui/preview_load.h"

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Read once before the tests start, through the source folder's path, so the tests don't depend on
// the folder they are run from.
const std::string Plain = readFile(std::string(ORV_SOURCE_DIR) + "/tests/ui/scenes/plain.ray");

// Whether the reader signals an outcome within the time (milliseconds).
bool signalled(const PreviewReader& reader, int wait) {
    // Only polls and takes nothing, so an outcome stays waiting after this returns true. A timeout
    // and a poll error both count as no signal.
    pollfd ready{reader.descriptor(), POLLIN, 0};
    return poll(&ready, 1, wait) == 1;
}

// A failed read also leaves scene null, so handed is what tells a failure from no outcome at all.
struct Outcome {
    bool handed = false;
    std::unique_ptr<Scene> scene;
    std::string failure;
    std::string path;
};

// The long default is only an upper limit, as poll returns once an outcome is there. A check that
// nothing comes waits its full time, so those calls pass a short one.
Outcome next(PreviewReader& reader, int wait = 20000) {
    Outcome o;
    if (signalled(reader, wait)) {
        o.handed = reader.take(o.scene, o.failure, o.path);
    }
    return o;
}

TEST(PreviewReader, HandsOverAPreparedSceneOrWhereTheFileFails) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/good.ray", Plain);
    writeFile(dir + "/bad.ray",
              "ORV-raytracer 1.0\nsphere { material = { diffuse = (1, 2 3); }; }\n");
    PreviewReader reader;
    ASSERT_GE(reader.descriptor(), 0);

    reader.request(dir + "/good.ray");
    Outcome good = next(reader);
    ASSERT_TRUE(good.handed);
    ASSERT_NE(nullptr, good.scene);
    EXPECT_EQ(dir + "/good.ray", good.path);
    EXPECT_EQ("", good.failure);
    // Handed over once only.
    EXPECT_FALSE(next(reader, 200).handed);

    reader.request(dir + "/bad.ray");
    Outcome bad = next(reader);
    ASSERT_TRUE(bad.handed);
    EXPECT_EQ(nullptr, bad.scene);
    // The comma missing between 2 and 3 is on the second line of the file, hence the leading 2.
    // The number after the colon is left open.
    EXPECT_TRUE(std::regex_match(bad.failure, std::regex("2:[0-9]+: .+"))) << bad.failure;

    reader.request(dir + "/missing.ray");
    Outcome missing = next(reader);
    ASSERT_TRUE(missing.handed);
    EXPECT_EQ(nullptr, missing.scene);
    EXPECT_EQ("couldn't read scene file", missing.failure);
}

TEST(PreviewReader, TheNewestRequestWins) {
    const std::string dir = makeTempDir();
    // Big enough that the later requests come while it is read.
    std::string big = "ORV-raytracer 1.0\nmaterial { name = m; diffuse = (1, 1, 1); }\n";
    // Each sphere gets its own place in a 100 x 100 x 20 grid: k = 123456 gives (56, 34, 12).
    for (int k = 0; k < 200000; ++k) {
        big += "translate (" + std::to_string(k % 100) + "," + std::to_string(k / 100 % 100) + "," +
               std::to_string(k / 10000) + ",sphere{material=m;})\n";
    }
    writeFile(dir + "/big.ray", big);
    writeFile(dir + "/first.ray", Plain);
    writeFile(dir + "/second.ray", Plain);
    PreviewReader reader;
    reader.request(dir + "/big.ray");
    reader.request(dir + "/first.ray");
    reader.request(dir + "/second.ray");
    Outcome o = next(reader);
    ASSERT_TRUE(o.handed);
    EXPECT_NE(nullptr, o.scene);
    // first.ray and second.ray hold the same text, so only the path shows which request was
    // answered.
    EXPECT_EQ(dir + "/second.ray", o.path);
    // A late outcome of either replaced request would show up here.
    EXPECT_FALSE(next(reader, 500).handed);
}

TEST(PreviewReader, HandsOverNothingCancelled) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/scene.ray", Plain);
    PreviewReader reader;
    reader.request(dir + "/scene.ray");
    // The reader may not have begun, be reading or be done by now; in each case nothing may come
    // out.
    reader.cancel();
    EXPECT_FALSE(next(reader, 500).handed);
    // Read and waiting to be taken when cancelled: dropped too.
    reader.request(dir + "/scene.ray");
    ASSERT_TRUE(signalled(reader, 20000));
    reader.cancel();
    std::unique_ptr<Scene> scene;
    std::string failure;
    std::string path;
    // Called directly rather than through next, which would skip take if the signal had been
    // cleared.
    EXPECT_FALSE(reader.take(scene, failure, path));
    // A request after a cancel is read as any other.
    reader.request(dir + "/scene.ray");
    EXPECT_TRUE(next(reader).handed);
}

TEST(PreviewReader, EndsWithAReadInProgress) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/scene.ray", Plain);
    // Held by pointer so that the reader can be destroyed right after the request. The test passes
    // if the destructor returns, whether or not the read had begun.
    auto reader = std::make_unique<PreviewReader>();
    reader->request(dir + "/scene.ray");
    reader.reset();
    SUCCEED();
}

}  // namespace
