// Tests of scene files read by the orv executable: the one line a failure prints, unreadable
// files, and files with Windows line ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "parser/scene_loader.h"
#include "support/header_errors.h"
#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::runOrv;
using testing_support::RunResult;
using testing_support::runShell;
using testing_support::shellQuote;
using testing_support::writeFile;

const std::string Header = "ORV-raytracer 1.0\n";
// Camera and light shared by the scenes that get rendered, and by failing ones whose error should
// come after valid directives.
const std::string Lit =
    "camera { position = (0, 0, 4); }\n"
    "point_light { position = (2, 3, 4); color = (1, 1, 1); }\n";

// Renders scene.ray of dir into out.bmp; relative names, since an argument starting with a
// slash is read as an option.
RunResult render(const std::string& dir, const std::string& name = "scene.ray",
                 const std::string& width = "16") {
    // The name is quoted for the shell but the width is not, so the width must be a plain number.
    // The directory is handed over separately, which is what lets the file names stay relative.
    return runOrv("-r 5 -w " + width + " " + shellQuote(name) + " out.bmp", dir);
}

// Runs the program once per faulty scene and checks both streams, the exit status and that no
// picture was left. The messages are listed without the prefix the program prints. Parser messages
// bring a prefix of their own, so an empty tuple is expected as "Parse error: Parse error:
// expected comma.".
TEST(SceneFileTest, FailuresPrintOneLine) {
    using Case = testing_support::HeaderErrorCase;
    // Not const, because the shared header cases are put in front afterwards. That insertion takes
    // its begin and end from two separate calls, which must refer to the same container.
    std::vector<Case> cases = {
        {"unterminated string", Header + "material { name = \"glass; }\n",
         "Parse error: unterminated string."},
        {"unterminated comment", Header + "/* no end\n", "Parse Error: unterminated comment"},
        {"nesting too deep", Header + "sphere " + std::string(2000, '('),
         "Parse error: nesting too deep."},
        {"empty tuple", Header + "camera { position = ( ); }", "Parse error: expected comma."},
        {"two semicolons", Header + "camera { fov = 30;; }", "Parse error: expected equals."},
        {"semicolon after a directive",
         Header + Lit + "sphere { material = { diffuse = (1, 0, 0); }; };\n",
         "Unrecognized object: ;"},
        {"top-level number", Header + "5\n", "Unknown input object 5"},
        {"keyword twice", Header + "sphere sphere { material = { }; }",
         "Type mismatch error during parse: expected dict, got named."},
        {"material used before it is defined",
         Header + Lit + "sphere { material = red; }\nmaterial { name = red; diffuse = (1,0,0); }",
         "Type mismatch error during parse: expected dict, got id."},
        {"material without a name", Header + "material { diffuse = (1, 0, 0); }",
         "Attempt to bind material with no name"},
        {"wrong tuple size", Header + "translate (1, 2, sphere { material = { }; })",
         "Bad tuple size 3, expected 4"},
        {"bogus quaternion", Header + "camera { quaternion = (0, 0, 1); }", "Bogus quaternion."},
        {"light without colour", Header + "point_light { position = (0, 0, 0); }",
         "Object contains no color field"},
        {"light without position", Header + "point_light { color = (1, 1, 1); }",
         "Object contains no field named \"position\""},
        {"bare light", Header + "directional_light", "No info for directional_light"},
        {"bare translate", Header + "translate", "No info for translate"},
        {"bare rotate", Header + Lit + "rotate\n", "No info for rotate"},
        {"unknown keyword in a transform body",
         Header + "translate (0, 0, 0, ball { material = { }; })", "Unrecognized object: ball"},
        {"singular scale", Header + Lit + "scale (0, sphere { material = { }; })",
         "Singular transform in scale: the matrix cannot be inverted."},
        {"singular transform",
         Header + "transform ((1,2,3,0), (2,4,6,0), (0,0,1,0), (0,0,0,1), box { material = { }; })",
         "Singular transform in transform: the matrix cannot be inverted."},
        {"zero light direction",
         Header + "directional_light { color = (1, 1, 1); direction = (0, 0, 0); }",
         "Zero-length or invalid direction."},
        {"zero viewdir", Header + "camera { viewdir = (0, 0, 0); updir = (0, 1, 0); }",
         "Zero-length or invalid viewdir."},
        {"zero updir", Header + "camera { viewdir = (0, 0, -1); updir = (0, 0, 0); }",
         "Zero-length or invalid updir."},
        {"zero rotation axis", Header + "rotate (0, 0, 0, 1, box { material = { }; })",
         "Zero-length or invalid rotation axis."},
        {"face index out of range",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, 1, 3)); }",
         "Bad face in trimesh."},
        {"face index -1",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, -1, 2)); }",
         "Bad face in trimesh."},
        {"face index 1e20",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, 1, 1e20)); }",
         "Bad face in trimesh."},
        {"face index -1e20",
         Header + "polymesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((-1e20, 1, 2)); }",
         "Bad face in trimesh."},
        {"face index not a number",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, 1, two)); }",
         "Type mismatch error during parse: expected scalar, got id."},
        {"face of two",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, 1)); }",
         "Faces must have at least 3 vertices."},
        {"gennormals with normals",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, 1, 2)); "
                  "gennormals = true; normals = ((0,0,1), (0,0,1), (0,0,1)); }",
         "Bad Trimesh: Wrong number of normals."},
        {"wrong number of materials",
         Header + "trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0, 1, 2)); "
                  "materials = ({ }, { }); }",
         "Bad Trimesh: Wrong number of materials."},
        {"Windows line ends", "ORV-raytracer\r\n1.0\r\n" + Lit + "spheres\r\n{ }\r\n",
         "Unrecognized object: spheres"},
    };
    // The header and version errors the loader's tests read from memory, here from a file.
    cases.insert(cases.begin(), testing_support::headerErrorCases().begin(),
                 testing_support::headerErrorCases().end());
    // All cases share this directory, and scene.ray is overwritten each time. Nothing removes
    // out.bmp in between, so a case that wrongly writes one makes the later cases fail as well.
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/scene.ray", c.text);
        const RunResult r = render(dir);
        EXPECT_EQ(r.out, std::string("Parse error: ") + c.message + "\n");
        // Standard error says where, in the located report alone.
        EXPECT_EQ(r.err.rfind("scene.ray:", 0), 0u) << r.err;
        // The three lines are the position with the message, the source line and the caret below
        // it. Counting them catches anything else printed to this stream.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
}

// A file that cannot be read is reported differently from a faulty scene: standard output stays
// empty, and standard error has one line with the name but no position.
TEST(SceneFileTest, UnreadableFiles) {
    const std::string dir = makeTempDir();
    // Must succeed, or folder.ray would simply be missing and its case would pass for the wrong
    // reason, as both give the same message.
    ASSERT_EQ(::mkdir((dir + "/folder.ray").c_str(), 0755), 0);
    struct Case {
        const char* name;
        // Relative to the temporary directory and repeated unchanged in the expected message.
        const char* file;
    };
    const Case cases[] = {
        {"missing file", "missing.ray"},
        {"directory", "folder.ray"},
        {"missing folder", "nowhere/scene.ray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = render(dir, c.file);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("Error: couldn't read scene file ") + c.file + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fileExists(dir + "/out.bmp"));
    }
}

// Opening a pipe for reading normally blocks until something opens it for writing. Here nothing
// ever does, and the program must still finish and treat the pipe as an empty file, which then
// fails the header check.
TEST(SceneFileTest, FifoWithoutWriterReadsAsEmpty) {
    const std::string dir = makeTempDir();
    // Without the pipe the program would report an unreadable file instead, so there is no point
    // in going on.
    ASSERT_EQ(::mkfifo((dir + "/pipe.ray").c_str(), 0644), 0);
    // The time limit turns a hang into a failure instead of a stuck test run.
    const RunResult r = runShell("cd " + shellQuote(dir) + " && timeout 20 env -u DISPLAY " +
                                 shellQuote(ORV_EXECUTABLE) + " -w 16 pipe.ray out.bmp");
    EXPECT_EQ(r.out, "Parse error: Input is not an ORV input file.\n");
    // There is no source text to quote, so the middle line holds only its indentation of four
    // spaces, with the caret under column 1.
    EXPECT_EQ(r.err, "pipe.ray:1:1: Input is not an ORV input file.\n    \n    ^\n");
    // A run cut off by timeout would exit with 124, so this also shows that the program ended by
    // itself.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fileExists(dir + "/out.bmp"));
}

// The counterpart with a writer: cat waits in its open of the pipe until the program opens the
// other end. Both have a time limit, so neither can hang the test. The closing wait collects cat,
// but it also replaces the program's exit status, which is why only the streams and the picture
// are checked.
TEST(SceneFileTest, FifoWithWriterDeliversTheScene) {
    const std::string dir = makeTempDir();
    ASSERT_EQ(::mkfifo((dir + "/pipe.ray").c_str(), 0644), 0);
    // An ordinary file that cat copies into the pipe; the program itself is given only pipe.ray.
    writeFile(dir + "/scene.ray",
              Header + Lit + "sphere { material = { diffuse = (1, 0, 0); }; }\n");
    // The writer opens the pipe first; once the reader has opened it, cat delivers the file.
    const RunResult r = runShell("cd " + shellQuote(dir) +
                                 " && { timeout 20 cat scene.ray > pipe.ray & } && sleep 0.5 && "
                                 "timeout 20 env -u DISPLAY " +
                                 shellQuote(ORV_EXECUTABLE) +
                                 " -w 16 pipe.ray out.bmp; "
                                 "wait");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fileExists(dir + "/out.bmp"));
}

// Calls the loader inside the test process, with the standard streams captured. Each capture must
// be fetched before the next one on the same stream starts, since the framework allows only one at
// a time.
TEST(SceneFileTest, ReadSceneFileReportsOnStandardStreams) {
    const std::string dir = makeTempDir();
    writeFile(dir + "/bad.ray", Header + "sphere { material = { }; }\nbogus\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // No command line is involved here, so a leading slash in the path is not taken for an option.
    std::unique_ptr<Scene> scene = readSceneFile((dir + "/bad.ray").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene, nullptr) << "no partial scene after a late error";
    EXPECT_EQ(out, "Parse error: Unrecognized object: bogus\n");
    EXPECT_EQ(err, dir + "/bad.ray:3:1: Unrecognized object: bogus\n    bogus\n    ^\n");

    const std::string missing = dir + "/missing.ray";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A missing file leaves standard output empty and gives a null scene as well, so callers can
    // test for failure in one way.
    scene = readSceneFile(missing.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: couldn't read scene file " + missing + "\n");
    EXPECT_EQ(scene, nullptr);

    writeFile(dir + "/good.ray", Header + "sphere { material = { }; }\n");
    testing::internal::CaptureStdout();
    scene = readSceneFile((dir + "/good.ray").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Stops the test before the dereference below if loading failed.
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->objects.size(), 1u);
}

// Open points that must load and render a defined picture rather than fail.
TEST(SceneFileTest, DegenerateButValidScenesRender) {
    struct Case {
        const char* name;
        // Appended after the shared camera and light, so the cases with a camera of their own
        // contain two camera directives.
        const char* directives;
    };
    const Case cases[] = {
        {"flat cone", "cone { material = { diffuse = (1, 0, 0); }; height = 0; }"},
        {"upside-down cone", "cone { material = { diffuse = (1, 0, 0); }; height = -1; }"},
        {"open flat cone",
         "cone { material = { diffuse = (1, 0, 0); }; height = 0; capped = false; }"},
        {"zero quaternion", "camera { quaternion = (0, 0, 0, 0); } sphere { material = { }; }"},
        {"view along up", "camera { viewdir = (0, 1, 0); updir = (0, 1, 0); }"},
        {"degenerate mesh with gennormals",
         "trimesh { points = ((0,0,0), (1,0,0), (2,0,0)); faces = ((0, 1, 2)); gennormals = true; "
         "material = { diffuse = (1, 1, 1); }; }"},
    };
    const std::string dir = makeTempDir();
    // The previous picture is deleted before each run; otherwise a run that wrote nothing would
    // pass on the old file. The result of the deletion is ignored because there is no picture
    // before the first case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/scene.ray", Header + Lit + c.directives + "\n");
        ::unlink((dir + "/out.bmp").c_str());
        const RunResult r = render(dir);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // Only the existence of the picture is checked, together with the silent streams; its
        // pixels are not compared with anything.
        EXPECT_TRUE(fileExists(dir + "/out.bmp"));
    }
}

// Renders the same scene with both kinds of line end and requires identical files, so a difference
// anywhere from the header to the last directive shows up in the picture.
TEST(SceneFileTest, WindowsLineEndsRenderLikeUnixOnes) {
    // The material name "glass\nball" contains a line end both where it is defined and where the
    // sphere looks it up. Other lines end directly after a number (1.25), a word (red) or a
    // boolean (false), and the header itself is split over two lines.
    const std::string unix = R"(ORV-raytracer
1.0
// Line ends may end comments, words, numbers and strings.
camera {
    position = (0, 1, 6);
    viewdir = (0, -0.15, -1);
    updir = (0, 1, 0);
    fov = 45;
    aspectratio = 1.25
}
point_light { position = (3, 4, 5); color = (1, 0.9, 0.8) }
directional_light { direction = (-1, -1, -1); colour = (0.2, 0.2, 0.3)
}
material {
    name = "glass
ball";
    diffuse = (0.1, 0.1, 0.1); specular = (0.8, 0.8, 0.8);
    transmissive = (0.7, 0.7, 0.7); index = 1.5
}
material { name = red; diffuse = (0.8, 0.1, 0.1); specular = (0.3, 0.3, 0.3); shininess = 0.5
}
translate (-1, 0, 0, sphere { material = "glass
ball" })
translate (1, 0, -1,
    rotate (0, 1, 0, 0.5,
        box { material = red
        }))
translate (0, -1, 0, rotate (1, 0, 0, -1.5707963,
    scale (10, square { material = { diffuse = (0.5, 0.5, 0.5) } })))
translate (0, 1.5, -2, cone { material = red; capped = false
})
)";
    std::string windows;
    // Adds a carriage return before each newline and changes nothing else, so the line ends are
    // the only difference between the two files.
    for (char c : unix) {
        if (c == '\n') {
            windows += '\r';
        }
        windows += c;
    }
    const std::string dir = makeTempDir();
    writeFile(dir + "/unix.ray", unix);
    writeFile(dir + "/windows.ray", windows);
    // Both runs must use the same options, or the pictures could differ for reasons unrelated to
    // line ends.
    const RunResult u = runOrv("-r 5 -w 40 unix.ray unix.bmp", dir);
    const RunResult w = runOrv("-r 5 -w 40 windows.ray windows.bmp", dir);
    // Joining the two streams checks that both are empty, and any text printed appears in the
    // failure message.
    EXPECT_EQ(u.out + u.err, "");
    EXPECT_EQ(w.out + w.err, "");
    const std::string unixImage = readFile(dir + "/unix.bmp");
    const std::string windowsImage = readFile(dir + "/windows.bmp");
    // Two empty results would compare equal, so the size is checked first and the test stops if
    // there is no real picture.
    ASSERT_GT(unixImage.size(), 54u);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short note instead of two binary
    // files.
    EXPECT_TRUE(unixImage == windowsImage) << "the two pictures differ";
}

}  // namespace
