// Where a failed load says the fault is: the located report on standard error, through the
// program, for faults on the first and the last line, at the end of the input, inside nested
// transforms and long mesh lists, after comments, with tabs, wide characters and long lines,
// and the same for every file's CR/LF twin; and the error record the loader hands back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ray_tracer.h"
#include "parser/scene_loader.h"
#include "parser/scene_read_error.h"
#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::runOrv;
using testing_support::RunResult;
using testing_support::withCrLf;
using testing_support::writeFile;

const std::string Header = "ORV-raytracer 1.0\n";
// A complete material on one line, with no line end of its own. Shapes that carry it get past the
// missing-material error, so the fault a case is about is the one reported.
const std::string Material = "material = { diffuse = (1, 1, 1); }; ";

// A mesh of count points, one per line, and faces over them, one per line; the face at
// badFace (if any) names a point that does not exist.
std::string longMesh(int count, int badFace, const std::string& badPoint = "") {
    std::string text = "trimesh {\n    " + Material + "\n    points = (\n";
    for (int i = 0; i < count; ++i) {
        const std::string point = i == count / 2 && !badPoint.empty()
                                      ? badPoint
                                      : "(" + std::to_string(i) + ", 0.5, -1.25)";
        // Entries end in a comma except the last, which closes the list.
        text += "        " + point + (i + 1 < count ? ",\n" : ");\n");
    }
    text += "    faces = (\n";
    // Face i joins points i, i + 1 and i + 2, so count points give count - 2 faces and the highest
    // valid index used is count - 1.
    for (int i = 0; i + 2 < count; ++i) {
        // Points are numbered from 0, so count is one past the last of them. A badFace of -1
        // matches no i and leaves all the faces valid.
        const int last = i == badFace ? count : i + 2;
        text += "        (" + std::to_string(i) + ", " + std::to_string(i + 1) + ", " +
                std::to_string(last) + ")" + (i + 3 < count ? ",\n" : ");\n");
    }
    return text + "}\n";
}

// Both streams are compared in full, so an extra line or a lost prefix fails a case. The report
// has the position and message, then the source line indented by four spaces, then a caret under
// the fault.
struct Case {
    const char* name;
    std::string file;
    std::string out;  // standard output, whole
    std::string err;  // standard error, whole
};

// Runs each scene through the program twice, with plain line ends and with CR/LF, against the same
// expected text. A carriage return must therefore neither show up in the quoted line nor shift a
// position.
void runCases(const std::vector<Case>& cases) {
    const std::string dir = makeTempDir();
    for (const Case& c : cases) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR/LF twin" : ""));
            writeFile(dir + "/scene.ray", crlf ? withCrLf(c.file) : c.file);
            // The program runs inside the directory and gets a relative name, which is why the
            // expected reports begin with plain "scene.ray".
            const RunResult r = runOrv("-w 4 scene.ray out.bmp", dir);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, c.err);
            // A failed load must leave no picture. The directory is shared by all cases of a test,
            // so a picture written by one would fail the later ones too.
            EXPECT_FALSE(fileExists(dir + "/out.bmp"));
        }
    }
}

// A missing field is reported at the opening brace: in the first case "sphere" starts at column 19
// and its brace is at 26. Input that ends too early is reported just past the last line, and a
// final line end does not start a new one: after "    fov = 30;", 13 characters long, the place is
// column 14 of that line. An unterminated string is reported at its opening quote. Standard output
// keeps the doubled "Parse error: Parse error:", while the located report drops the prefix.
TEST(LocatedErrorsTest, FirstAndLastLineAndTheEndOfInput) {
    runCases({
        {"directive on the header's line", "ORV-raytracer 1.0 sphere { }\n",
         "Parse error: Object contains no field named \"material\"\n",
         "scene.ray:1:26: Object contains no field named \"material\"\n"
         "    ORV-raytracer 1.0 sphere { }\n"
         "                             ^\n"},
        {"version on the second line", "ORV-raytracer\n  1.5\n",
         "Parse error: Input is version 1.5, need version 1.0\n",
         "scene.ray:2:3: Input is version 1.5, need version 1.0\n"
         "      1.5\n"
         "      ^\n"},
        {"last line without a line end", Header + "sphere { " + Material + "}\nspheres { }",
         "Parse error: Unrecognized object: spheres\n",
         "scene.ray:3:1: Unrecognized object: spheres\n"
         "    spheres { }\n"
         "    ^\n"},
        {"end of input after a line end", Header + "camera {\n    fov = 30;\n",
         "Parse error: Parse error: expected equals.\n",
         "scene.ray:3:14: expected equals.\n"
         "        fov = 30;\n"
         "                 ^\n"},
        {"end of input without a line end", Header + "camera { fov = 30",
         "Parse error: Parse error: expected semicolon or brace.\n",
         "scene.ray:2:18: expected semicolon or brace.\n"
         "    camera { fov = 30\n"
         "                     ^\n"},
        {"end of input after blank lines", Header + "translate (1, 2,\n\n\n",
         "Parse error: Parse error: expected comma.\n",
         "scene.ray:4:1: expected comma.\n"
         "    \n"
         "    ^\n"},
        {"end of input inside a string", Header + "material { name = \"open\n\nstill",
         "Parse error: Parse error: unterminated string.\n",
         "scene.ray:2:19: unterminated string.\n"
         "    material { name = \"open\n"
         "                      ^\n"},
    });
}

// The position is that of the innermost faulty part, not of the outer transform: the brace of a
// shape, or its name if it has no brace, the keyword of a singular transform, the short row of a
// matrix. The box after the short row has no material either, so that case also fixes which of the
// two faults is reported first.
TEST(LocatedErrorsTest, InsideNestedTransforms) {
    runCases({
        {"shape without material, three transforms deep",
         Header + "translate (0, 0, -5,\n    rotate (1, 0, 0, 0.5,\n        scale (2,\n"
                  "            sphere { })))\n",
         "Parse error: Object contains no field named \"material\"\n",
         "scene.ray:5:20: Object contains no field named \"material\"\n"
         "                sphere { })))\n"
         "                       ^\n"},
        {"bare shape inside a transform",
         Header + "translate (0, 0, 0, rotate (0, 0, 1, 1, box))\n",
         "Parse error: Object contains no field named \"material\"\n",
         "scene.ray:2:41: Object contains no field named \"material\"\n"
         "    translate (0, 0, 0, rotate (0, 0, 1, 1, box))\n"
         "                                            ^\n"},
        {"singular transform inside another",
         Header + "translate (0, 0, 0,\n  scale (1, 0, 1, box { " + Material + "}))\n",
         "Parse error: Singular transform in scale: the matrix cannot be inverted.\n",
         "scene.ray:3:3: Singular transform in scale: the matrix cannot be inverted.\n"
         "      scale (1, 0, 1, box { material = { diffuse = (1, 1, 1); }; }))\n"
         "      ^\n"},
        {"bad row of a nested matrix",
         Header + "rotate (0, 1, 0, 1, transform ((1, 0, 0, 0), (0, 1, 0), (0, 0, 1, 0), "
                  "(0, 0, 0, 1), box { }))\n",
         "Parse error: Bad tuple size 3, expected 4\n",
         "scene.ray:2:46: Bad tuple size 3, expected 4\n"
         "    rotate (0, 1, 0, 1, transform ((1, 0, 0, 0), (0, 1, 0), (0, 0, 1, 0), (0, 0, 0, 1), "
         "box { }))\n"
         "                                                 ^\n"},
        {"unknown body of an inner transform", Header + "scale (2, translate (1, 1, 1, \"box\"))\n",
         "Parse error: Unknown input object \"box\"\n",
         "scene.ray:2:31: Unknown input object \"box\"\n"
         "    scale (2, translate (1, 1, 1, \"box\"))\n"
         "                                  ^\n"},
    });
}

// A tuple of the wrong size is reported at its opening parenthesis, a wrong token at the token
// itself. In "(1 2, 3)", indented by 8, the parenthesis is column 9 and the 2 standing where a
// comma belongs is column 12. A normals list of the wrong length is reported where the list opens,
// not at the mesh or the field name.
TEST(LocatedErrorsTest, InsideALongMeshList) {
    // 3000 points from line 5 on, then the faces: face k stands on line 3006 + k.
    runCases({
        {"bad face deep in the list", Header + longMesh(3000, 2100),
         "Parse error: Bad face in trimesh.\n",
         "scene.ray:5106:9: Bad face in trimesh.\n"
         "            (2100, 2101, 3000),\n"
         "            ^\n"},
        {"point of two numbers", Header + longMesh(3000, -1, "(1, 2)"),
         "Parse error: Bad tuple size 2, expected 3\n",
         "scene.ray:1505:9: Bad tuple size 2, expected 3\n"
         "            (1, 2),\n"
         "            ^\n"},
        {"name among the numbers", Header + longMesh(3000, -1, "(1, two, 3)"),
         "Parse error: Type mismatch error during parse: expected scalar, got id.\n",
         "scene.ray:1505:13: Type mismatch error during parse: expected scalar, got id.\n"
         "            (1, two, 3),\n"
         "                ^\n"},
        {"missing comma in a point", Header + longMesh(3000, -1, "(1 2, 3)"),
         "Parse error: Parse error: expected comma.\n",
         "scene.ray:1505:12: expected comma.\n"
         "            (1 2, 3),\n"
         "               ^\n"},
        {"face of two indices after a comment",
         Header + "polymesh { points = ((0, 0, 0), (1, 0, 0), (0, 1, 0));\n"
                  "  faces = ( /* the first */ (0, 1, 2),\n"
                  "            // the second\n"
                  "            (2, 1) ); }\n",
         "Parse error: Faces must have at least 3 vertices.\n",
         "scene.ray:5:13: Faces must have at least 3 vertices.\n"
         "                (2, 1) ); }\n"
         "                ^\n"},
        {"normals list of the wrong length",
         Header + "trimesh { points = ((0, 0, 0), (1, 0, 0), (0, 1, 0)); faces = ((0, 1, 2));\n"
                  "  normals =\n    ((0, 0, 1), (0, 0, 1)); }\n",
         "Parse error: Bad Trimesh: Wrong number of normals.\n",
         "scene.ray:4:5: Bad Trimesh: Wrong number of normals.\n"
         "        ((0, 0, 1), (0, 0, 1)); }\n"
         "        ^\n"},
    });
}

TEST(LocatedErrorsTest, AfterCommentsAndBlankLines) {
    // Comment lines and blank lines count like others, and text before the fault on its own line
    // counts towards the column, as with the end of the block comment. An unterminated comment is
    // reported where it opens, not where the input runs out.
    runCases({
        {"after line comments and blank lines",
         Header + "// a camera\n\n// and nothing else\n\n   spheres { }\n",
         "Parse error: Unrecognized object: spheres\n",
         "scene.ray:6:4: Unrecognized object: spheres\n"
         "       spheres { }\n"
         "       ^\n"},
        {"after a block comment over lines",
         Header + "/* first\n   second */ point_light { position = (1, 2, 3); }\n",
         "Parse error: Object contains no color field\n",
         "scene.ray:3:26: Object contains no color field\n"
         "       second */ point_light { position = (1, 2, 3); }\n"
         "                             ^\n"},
        {"unterminated block comment", Header + "camera { }\n\n  /* open\n  still open\n",
         "Parse error: Parse Error: unterminated comment\n",
         "scene.ray:4:3: unterminated comment\n"
         "      /* open\n"
         "      ^\n"},
    });
}

TEST(LocatedErrorsTest, TabsWideCharactersAndLongLines) {
    // After the 20 characters of "camera { position = " the parenthesis is column 21, the spaces
    // run to 521, the 1 is column 522 and the 2, found in place of a comma, is column 524.
    const std::string longTuple =
        "(" + std::string(500, ' ') + "1 2" + std::string(500, ' ') + ", 3)";
    // A tab counts as one column, and the caret line repeats the tabs so that it lines up at any
    // tab width. Columns count bytes but the caret moves by characters: the two letters of two
    // bytes each make "spheres" column 15, with only 12 characters before the caret. The literal
    // is split before the "e" because a hex escape would take it as another digit. A long line is
    // cut to 160 characters, 80 before the fault and 80 from it on, with dots at both ends.
    runCases({
        {"tabs before the fault", Header + "\tcamera {\tfov = 30\tfov = 40; }\n",
         "Parse error: Parse error: expected semicolon or brace.\n",
         "scene.ray:2:20: expected semicolon or brace.\n"
         "    \tcamera {\tfov = 30\tfov = 40; }\n"
         "    \t        \t        \t^\n"},
        {"wide characters before the fault",
         Header + "/* gr\xc3\xb6\xc3\x9f"
                  "e */ spheres { }\n",
         "Parse error: Unrecognized object: spheres\n",
         "scene.ray:2:15: Unrecognized object: spheres\n"
         "    /* gr\xc3\xb6\xc3\x9f"
         "e */ spheres { }\n"
         "                ^\n"},
        {"long line shown around the fault", Header + "camera { position = " + longTuple + "; }\n",
         "Parse error: Parse error: expected comma.\n",
         "scene.ray:2:524: expected comma.\n    ..." + std::string(78, ' ') + "1 2" +
             std::string(79, ' ') + "...\n    " + std::string(83, ' ') + "^\n"},
    });
}

// With no text to point into, there is no position, quoted line or caret, and standard output
// stays empty.
TEST(LocatedErrorsTest, UnreadableFilesKeepTheirOneLine) {
    const std::string dir = makeTempDir();
    const RunResult r = runOrv("-w 4 missing.ray out.bmp", dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: couldn't read scene file missing.ray\n");
}

TEST(LocatedErrorsTest, TheLoaderHandsBackTheError) {
    const std::string dir = makeTempDir();
    const std::string name = dir + "/bad.ray";
    writeFile(name,
              withCrLf(Header + "sphere { " + Material + "}\n  box { material = nothing; }\n"));
    // Both captures have to start before the load, because the loader prints while it runs. They
    // are read back before the checks, which also ends them; Google Test allows one capture per
    // stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SceneReadError error;
    EXPECT_EQ(readSceneFile(name.c_str(), error), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.fileName, name);
    EXPECT_EQ(error.line, 3u);
    // "nothing" starts at column 20, after two spaces and "box { material = ". The place is the
    // value, not the field name.
    EXPECT_EQ(error.column, 20u);
    EXPECT_EQ(error.message, "Type mismatch error during parse: expected dict, got id.");
    EXPECT_EQ(error.sourceLine, "  box { material = nothing; }");
    EXPECT_EQ(out, "Parse error: " + error.message + "\n");
    // The printed report has to be what locatedReport makes of the record, so a caller can rebuild
    // the same text from the error alone.
    EXPECT_EQ(err, locatedReport(error));
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // beginning of the report.
    EXPECT_EQ(err.rfind(name + ":3:20: Type mismatch", 0), 0u) << err;

    SceneReadError missing;
    // The message for the unreadable file is captured only to keep it out of the test output; the
    // text read back below is dropped.
    testing::internal::CaptureStderr();
    EXPECT_EQ(readSceneFile((dir + "/none.ray").c_str(), missing), nullptr);
    testing::internal::GetCapturedStderr();
    // Callers have to ask this before using line and column, since a file that could not be read
    // has neither.
    EXPECT_FALSE(missing.hasPosition());
    EXPECT_EQ(missing.message, "couldn't read scene file");
}

TEST(LocatedErrorsTest, TheEngineReportsAFailedLoadTheSameWay) {
    // The window's Load Scene goes through the engine's load.
    const std::string dir = makeTempDir();
    const std::string name = dir + "/bad.ray";
    // The camera is complete, as its closing brace may end the last field without a semicolon. The
    // extra brace at column 20 is then read as the name of an unknown object.
    writeFile(name, Header + "camera { fov = 30 }}\n");
    RayTracer engine;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The engine signals the failure by its return value and prints the same two texts as the
    // program does. The report starts with the name as it was passed in, here the full path.
    EXPECT_FALSE(engine.loadScene(name.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parse error: Unrecognized object: }\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              name + ":2:20: Unrecognized object: }\n    camera { fov = 30 }}\n" +
                  std::string(4 + 19, ' ') + "^\n");
}

}  // namespace
