// The watch of a path name: saves of the file, folders on the way made again, and links on
// the way followed and pointed elsewhere.
#include "ui/path_watch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// Whether the watch reports a change that concerns its path. The kernel queues an event as the
// change happens; the wait covers only a machine too busy to deliver it at once.
bool sees(PathWatch& watch) {
    // The wait ends early on any event, or after 200 ms with none, and the result of poll isn't
    // looked at: the answer comes from readEvents alone. An event about some other name wakes the
    // poll too, so being woken doesn't yet mean that the path changed.
    pollfd ready{watch.descriptor(), POLLIN, 0};
    poll(&ready, 1, 200);
    return watch.readEvents();
}

// Written in place over the old bytes, without truncating.
void writeInPlace(const std::string& path, const std::string& text) {
    // Opening with in and out together keeps the old bytes, and fails if the file isn't there. The
    // stream closes on return, so the write has reached the file before the caller looks for an
    // event.
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out << text;
}

// Written beside and renamed over, as many editors save.
void replaceByRename(const std::string& path, const std::string& text) {
    // The name ends up on a different file from the one first watched, so a watch bound to the old
    // file alone would miss this save and those after it.
    writeFile(path + ".tmp", text);
    fs::rename(path + ".tmp", path);
}

// A link made beside and renamed over the old one, as ln -sfn does.
void repoint(const std::string& link, const std::string& target) {
    // Renaming replaces the link itself and leaves its target alone, even when that target is a
    // folder. The name is never missing in between.
    fs::create_symlink(target, link + ".new");
    fs::rename(link + ".new", link);
}

// One watch and one file go through all the cases in turn. Each save has to leave the file in
// place, since the first write of the next round and the in-place case build on it.
TEST(PathWatch, SeesEverySaveOfTheFileAndNothingElseInItsFolder) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> save;
    };
    const Case cases[] = {
        {"written in place", [](const std::string& f) { writeInPlace(f, "ORV-raytracer 2.0"); }},
        {"truncated and rewritten", [](const std::string& f) { writeFile(f, "changed"); }},
        {"replaced by rename", [](const std::string& f) { replaceByRename(f, "renamed"); }},
        {"deleted and made again",
         [](const std::string& f) {
             // Both steps happen before the watch is read, so it has to cope with a removal and a
             // creation that arrive together.
             fs::remove(f);
             writeFile(f, "again");
         }},
    };
    const std::string dir = makeTempDir();
    const std::string file = dir + "/scene.ray";
    writeFile(file, "ORV-raytracer 1.0");
    PathWatch watch;
    ASSERT_TRUE(watch.watch(file));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.save(file);
        EXPECT_TRUE(sees(watch));
        // Still watched after the save.
        writeFile(file, std::string("after ") + c.name);
        EXPECT_TRUE(sees(watch));
    }
    // These changes happen in the very folder that holds the watched file, so they have to be told
    // apart by name. The check also needs the earlier reads to have left no event of scene.ray
    // behind.
    writeFile(dir + "/other.ray", "another file");
    fs::create_directory(dir + "/folder");
    EXPECT_FALSE(sees(watch));
}

TEST(PathWatch, FollowsTheFolderMadeAgain) {
    struct Case {
        const char* name;
        // Replaces the folder box in dir by a new one holding scene.ray; returns where the old
        // folder went, or "" when it is gone.
        std::function<std::string(const std::string& dir)> replace;
    };
    const Case cases[] = {
        {"moved away and made again",
         [](const std::string& dir) {
             // A watch on a folder stays with that folder when it is renamed, so without being set
             // anew it would go on reporting box.old. Returning the old place lets the loop check
             // that it doesn't.
             fs::rename(dir + "/box", dir + "/box.old");
             fs::create_directory(dir + "/box");
             writeFile(dir + "/box/scene.ray", "new");
             return dir + "/box.old";
         }},
        {"deleted and made again",
         [](const std::string& dir) {
             fs::remove_all(dir + "/box");
             fs::create_directory(dir + "/box");
             writeFile(dir + "/box/scene.ray", "new");
             return std::string();
         }},
        {"replaced by another folder renamed over it",
         [](const std::string& dir) {
             fs::create_directory(dir + "/next");
             writeFile(dir + "/next/scene.ray", "new");
             // The old box has to go first: a rename onto a folder that still holds a file fails.
             fs::remove_all(dir + "/box");
             fs::rename(dir + "/next", dir + "/box");
             return std::string();
         }},
        {"the folder above moved away and made again",
         [](const std::string& dir) {
             // The parent of box moves here while box itself keeps its name inside it, so only a
             // watch higher up can notice. Both levels then have to be made again.
             fs::rename(dir, dir + ".old");
             fs::create_directories(dir + "/box");
             writeFile(dir + "/box/scene.ray", "new");
             return dir + ".old/box";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra level top gives the last case a folder to rename, with top.old still landing
        // inside the temporary folder.
        const std::string dir = makeTempDir() + "/top";
        fs::create_directories(dir + "/box");
        writeFile(dir + "/box/scene.ray", "old");
        PathWatch watch;
        ASSERT_TRUE(watch.watch(dir + "/box/scene.ray"));
        const std::string old = c.replace(dir);
        // This one read has to do two things: report the replacement and move the watch to the new
        // folder. The edit that follows is seen only if the second was done.
        EXPECT_TRUE(sees(watch));
        writeFile(dir + "/box/scene.ray", "edited");
        EXPECT_TRUE(sees(watch));
        if (!old.empty()) {
            writeFile(old + "/scene.ray", "the old folder's file");
            EXPECT_FALSE(sees(watch));
        }
    }
}

TEST(PathWatch, WaitsForAPathNotThereYet) {
    const std::string dir = makeTempDir();
    PathWatch watch;
    ASSERT_TRUE(watch.watch(dir + "/a/b/scene.ray"));
    // The last of the folders is the deepest one that exists: dir while a is missing, and dir/a/b
    // once both are made, as checked further down.
    EXPECT_EQ(dir, watch.folders().back());
    fs::create_directory(dir + "/a");
    EXPECT_TRUE(sees(watch));
    // The watch was read after a was made, so it must already have moved down into a to see b
    // appear there.
    fs::create_directory(dir + "/a/b");
    EXPECT_TRUE(sees(watch));
    writeFile(dir + "/a/b/scene.ray", "here");
    EXPECT_TRUE(sees(watch));
    EXPECT_EQ(dir + "/a/b", watch.folders().back());
    writeFile(dir + "/a/b/scene.ray", "edited");
    EXPECT_TRUE(sees(watch));
}

TEST(PathWatch, FollowsLinksToTheirTargetsAndSeesThemPointedElsewhere) {
    struct Case {
        const char* name;
        // Makes the link (or links) in dir that the watched name goes through, to
        // dir/one/scene.ray; repointTo points it to dir/two/scene.ray.
        const char* watched;
        std::function<void(const std::string& dir)> make;
        std::function<void(const std::string& dir)> repointTo;
    };
    const Case cases[] = {
        {"a link to the file", "link.ray",
         [](const std::string& d) { fs::create_symlink(d + "/one/scene.ray", d + "/link.ray"); },
         [](const std::string& d) { repoint(d + "/link.ray", d + "/two/scene.ray"); }},
        {"a relative link through ..", "sub/link.ray",
         [](const std::string& d) {
             fs::create_directory(d + "/sub");
             // A relative target counts from the folder holding the link, so from sub the text
             // ../one/scene.ray leads to dir/one/scene.ray.
             fs::create_symlink("../one/scene.ray", d + "/sub/link.ray");
         },
         [](const std::string& d) { repoint(d + "/sub/link.ray", "../two/scene.ray"); }},
        {"a link to a link to the file", "first.ray",
         [](const std::string& d) {
             // The watched name leads through second.ray, and only that middle link is pointed
             // elsewhere later. Watching just the first link and the final file would miss it.
             fs::create_symlink("second.ray", d + "/first.ray");
             fs::create_symlink("one/scene.ray", d + "/second.ray");
         },
         [](const std::string& d) { repoint(d + "/second.ray", "two/scene.ray"); }},
        {"a link to the folder", "folder/scene.ray",
         [](const std::string& d) { fs::create_symlink(d + "/one", d + "/folder"); },
         [](const std::string& d) { repoint(d + "/folder", "two"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        fs::create_directory(dir + "/one");
        fs::create_directory(dir + "/two");
        writeFile(dir + "/one/scene.ray", "one");
        writeFile(dir + "/two/scene.ray", "two");
        c.make(dir);
        PathWatch watch;
        ASSERT_TRUE(watch.watch(dir + "/" + c.watched));
        // The folder of the link's target has to be among those watched, at whatever position, or
        // an edit made there directly would go unnoticed.
        const std::vector<std::string> folders = watch.folders();
        EXPECT_NE(folders.end(), std::find(folders.begin(), folders.end(), dir + "/one"));

        writeFile(dir + "/one/scene.ray", "one edited");
        EXPECT_TRUE(sees(watch));
        // Before the link is moved, two/scene.ray has nothing to do with the watched name. After
        // repointTo the roles swap, and the same two writes must give the opposite answers.
        writeFile(dir + "/two/scene.ray", "two edited");
        EXPECT_FALSE(sees(watch));

        c.repointTo(dir);
        EXPECT_TRUE(sees(watch));
        writeFile(dir + "/two/scene.ray", "two edited again");
        EXPECT_TRUE(sees(watch));
        writeFile(dir + "/one/scene.ray", "one edited again");
        EXPECT_FALSE(sees(watch));
    }
}

TEST(PathWatch, SeesTheTargetOfADanglingLinkMade) {
    const std::string dir = makeTempDir();
    // Neither the folder later nor the file in it exists yet, so the watch has to wait in dir for
    // later, then in later for the file.
    fs::create_symlink("later/scene.ray", dir + "/link.ray");
    PathWatch watch;
    ASSERT_TRUE(watch.watch(dir + "/link.ray"));
    fs::create_directory(dir + "/later");
    EXPECT_TRUE(sees(watch));
    writeFile(dir + "/later/scene.ray", "made");
    EXPECT_TRUE(sees(watch));
    writeFile(dir + "/later/scene.ray", "edited");
    EXPECT_TRUE(sees(watch));
}

TEST(PathWatch, EndsAtALoopOfLinks) {
    const std::string dir = makeTempDir();
    // Each link names the other, so following them never reaches a file. The call to watch must
    // still return, and succeed.
    fs::create_symlink("b.ray", dir + "/a.ray");
    fs::create_symlink("a.ray", dir + "/b.ray");
    PathWatch watch;
    ASSERT_TRUE(watch.watch(dir + "/a.ray"));
    // Broken by a file in place of one link: that is seen.
    fs::remove(dir + "/b.ray");
    // With b.ray now a plain file, a.ray resolves through it, so the second write has to be seen
    // as an edit of the link's target.
    writeFile(dir + "/b.ray", "the end of the loop");
    EXPECT_TRUE(sees(watch));
    writeFile(dir + "/b.ray", "edited");
    EXPECT_TRUE(sees(watch));
}

TEST(PathWatch, WatchesNothingOnceStopped) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/scene.ray", "x");
    PathWatch watch;
    ASSERT_TRUE(watch.watch(dir + "/scene.ray"));
    watch.stop();
    // readEvents is called directly below because poll skips a negative descriptor and sees would
    // just wait out its time.
    EXPECT_EQ(-1, watch.descriptor());
    EXPECT_TRUE(watch.folders().empty());
    EXPECT_FALSE(watch.readEvents());
}

}  // namespace
