// Tests that the scene-language guide tells the truth: its example scenes and code blocks render,
// and every error message it lists is the one orv prints for the cause it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::fileExists;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::runOrv;
using testing_support::RunResult;
using testing_support::shellQuote;
using testing_support::withCrLf;
using testing_support::writeFile;

const std::string Header = "ORV-raytracer 1.0\n";

std::string guideText() {
    return readFile(std::string(ORV_SOURCE_DIR) + "/docs/scene-language.md");
}

// The results are bare file names, without a folder: the caller adds "examples/" to compare them
// with the guide's links and runs orv inside the folder itself.
std::vector<std::string> guideExamples() {
    return testing_support::listFiles(std::string(ORV_SOURCE_DIR) + "/docs/examples", ".ray");
}

// The brightest channel of a 24-bit BMP file's pixels (row padding included, which is zero).
int brightest(const std::string& bmp) {
    // Starting from 0 means that a file of 54 bytes or fewer, headers without pixels or an empty
    // read, gives 0 and so fails a brightness check instead of raising an error here.
    int best = 0;
    // Pixels start at byte 54, after the 14-byte file header and the 40-byte information header of
    // a plain BMP. Header bytes must stay out, since their sizes and signature would count as
    // bright pixels.
    for (size_t i = 54; i < bmp.size(); ++i) {
        // The step through unsigned char matters where char is signed: a full channel, 0xFF, would
        // otherwise become -1 and lose to the initial 0.
        best = std::max(best, static_cast<int>(static_cast<unsigned char>(bmp[i])));
    }
    return best;
}

// Checks the example folder against the guide in one direction: a scene file that nobody links to
// fails, while a link to a file that does not exist is not noticed here. Adding an example
// therefore means adding its link too.
TEST(SceneLanguageGuide, EveryExampleSceneRendersAndIsLinkedFromTheGuide) {
    const std::string guide = guideText();
    const std::vector<std::string> names = guideExamples();
    // Without a lower bound, an empty or misplaced folder would give an empty list and the loop
    // below would pass without testing anything.
    ASSERT_GE(names.size(), 8u) << "one example per section of the guide";
    const std::string dir = std::string(ORV_SOURCE_DIR) + "/docs/examples";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The parentheses make this match the target of a Markdown link, e.g.
        // "(examples/name.ray)", so a mere mention of the file in the text is not enough.
        EXPECT_NE(guide.find("(examples/" + name + ")"), std::string::npos)
            << "the guide does not link to it";
        // The picture goes to a temporary folder because the program runs inside the source tree,
        // which the test must not fill with output.
        const std::string out = makeTempDir() + "/picture.bmp";
        const RunResult r = runOrv("-r 3 -w 48 " + shellQuote(name) + " " + shellQuote(out), dir);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(fileExists(out));
        // One channel of one pixel above 60 out of 255 is enough. The bound is above zero so that
        // a picture with only a faint trace of light is refused as well.
        EXPECT_GT(brightest(readFile(out)), 60) << "the picture is black";
    }
}

// The plain code blocks of a Markdown text; blocks tagged with a language (shell commands) are
// not scenes.
std::vector<std::string> sceneBlocks(const std::string& text) {
    // Walks the text line by line with two flags: inBlock says whether a fence is open, scene
    // whether that fence was a plain one. For "```sh", "ls", "```", "```", "sphere", "```" the
    // result is a single block, "sphere\n".
    std::istringstream in(text);
    std::vector<std::string> blocks;
    std::string line;
    bool inBlock = false;
    bool scene = false;
    while (std::getline(in, line)) {
        // Only a fence in the first column counts; an indented one is read as ordinary text.
        if (line.rfind("```", 0) == 0) {
            if (!inBlock) {
                // The kind is decided at the opening fence only. A closing fence is also a bare
                // "```", and testing it here would start a new block at each end.
                scene = line == "```";
                if (scene) {
                    // The block is created at the fence, so blocks.back() below has an element to
                    // append to, and a block without lines stays in the list as an empty string.
                    blocks.emplace_back();
                }
            }
            // The flag flips for tagged blocks too. If they were passed over, their closing "```"
            // would be taken for the start of a scene and the prose after it collected.
            inBlock = !inBlock;
        } else if (inBlock && scene) {
            // getline drops the line end; putting it back keeps directives on separate lines and
            // ends a // comment where the guide ends it.
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

// Loads each block as a scene of its own, so a block cannot rely on a material defined in an
// earlier one. Standard error is not compared, and the picture only has to exist, since a fragment
// without lights or camera may well be black.
void expectBlocksLoad(const std::vector<std::string>& blocks) {
    for (const std::string& block : blocks) {
        SCOPED_TRACE(block);
        const std::string dir = makeTempDir();
        // Fragments in the guide may leave out the header, while a complete scene has it. The
        // search is anchored at position 0, so only a block that begins with the exact header
        // line, line end included, is written unchanged.
        writeFile(dir + "/block.ray", block.rfind(Header, 0) == 0 ? block : Header + block);
        const RunResult r = runOrv("-w 8 block.ray block.bmp", dir);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(fileExists(dir + "/block.bmp"));
    }
}

TEST(SceneLanguageGuide, EveryCodeBlockOfTheGuideLoads) {
    const std::vector<std::string> blocks = sceneBlocks(guideText());
    // Guards against a change of fence style that would leave sceneBlocks with nothing to return
    // and the loop with nothing to check.
    ASSERT_GE(blocks.size(), 5u);
    expectBlocksLoad(blocks);
}

// Every untagged block of the README is taken for a scene, so a block of shell commands or plain
// output there needs a language tag to stay out of this test.
TEST(SceneLanguageGuide, TheReadmeSceneLoads) {
    const std::vector<std::string> blocks =
        sceneBlocks(readFile(std::string(ORV_SOURCE_DIR) + "/README.md"));
    ASSERT_GE(blocks.size(), 1u);
    expectBlocksLoad(blocks);
}

// The first code span of each row of the guide's error table: the fixed start of a message.
std::set<std::string> documentedMessages(const std::string& guide) {
    std::set<std::string> messages;
    // The heading is matched literally, number included, so renumbering the guide's sections means
    // changing this string.
    const size_t section = guide.find("## 10. Error messages");
    // Without the heading the substring starts at the end and the set comes out empty, which makes
    // every case fail its lookup instead of throwing. With it, reading runs to the end of the
    // guide, so rows of a later table that start with a code span would be collected as well.
    std::istringstream in(guide.substr(section == std::string::npos ? guide.size() : section));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| `", 0) == 0) {
            // The opening "| `" takes three characters, so the message starts at index 3. In "|
            // `Bad tuple size ` |" the closing mark is at index 18 and 15 characters are kept, the
            // trailing blank among them.
            const size_t end = line.find('`', 3);
            messages.insert(line.substr(3, end - 3));
        }
    }
    return messages;
}

// What standard error shows for a failed load of file as scene.ray: the name, "LINE:COLUMN"
// (where), the message without the reader's own "Parse error: ", the line and a caret under
// the column (the lines of these files hold no tabs).
std::string locatedReport(const std::string& file, const std::string& where, std::string message) {
    // Both spellings occur in the cases below: "Parse Error: unterminated comment" is expected
    // here as just "unterminated comment". A message with neither prefix stays as it is.
    for (const std::string prefix : {"Parse error: ", "Parse Error: "}) {
        if (message.rfind(prefix, 0) == 0) {
            message = message.substr(prefix.size());
        }
    }
    const size_t colon = where.find(':');
    const size_t line = std::stoul(where.substr(0, colon));
    // Columns count from 1; a 0 would wrap around in the column - 1 below.
    const size_t column = std::stoul(where.substr(colon + 1));
    std::istringstream lines(file);
    std::string text;
    // Reads as many lines as the line number says and keeps the last. For the empty file at "1:1"
    // the read fails and text stays empty, so the report shows an empty line with a caret at its
    // first column.
    for (size_t i = 0; i < line; ++i) {
        std::getline(lines, text);
    }
    const std::string first = "scene.ray:" + where + ": " + message + "\n";
    // A long line is shown only in part; the located errors test checks how.
    if (text.size() > 200) {
        // This one-line form is also the sign by which isReport knows that the excerpt was left
        // out.
        return first;
    }
    // The source line and the caret line share an indent of four blanks, so column - 1 more blanks
    // put the caret under the column: 13 of them for "2:14".
    return first + "    " + text + "\n    " + std::string(column - 1, ' ') + "^\n";
}

// Whether err is the report: equal to it, or for a long line beginning with its first line.
bool isReport(const std::string& err, const std::string& report) {
    // A report with an excerpt has to match in full, otherwise a wrong caret would go unnoticed.
    // Only one without an excerpt is compared as a beginning, as for the nesting case, whose line
    // is 2003 characters long.
    return err == report ||
           (report.find("\n    ") == std::string::npos && err.rfind(report, 0) == 0);
}

// Each message of the guide's table through the program: the one line on standard output and,
// on standard error, where the fault is.
TEST(SceneLanguageGuide, EveryErrorMessageInTheGuideIsWhatOrvPrints) {
    struct Case {
        const char* name;
        std::string file;        // the whole scene file
        std::string message;     // printed after "Parse error: "
        const char* documented;  // the row of the guide's table that explains it
        const char* where;       // "LINE:COLUMN" that standard error reports
    };
    const std::string H = Header;
    // Three points, so valid face indices are 0 to 2. Its length enters the expected columns:
    // "trimesh { " takes 10 characters and this 44, so "faces" starts at column 55 and the first
    // face's parenthesis is at 64. Editing this text shifts the positions of the mesh cases that
    // come after it.
    const std::string tri = "points = ((0, 0, 0), (1, 0, 0), (0, 1, 0)); ";
    // Positions are those of the token at fault. In "translate (1 2, 3, ..." the parenthesis is at
    // column 11, the 1 at 12 and the 2, found where a comma was due, at 14, hence "2:14". A
    // documented text may be just the fixed start of a message, e.g. "Unknown input object " for
    // "Unknown input object 5".
    const std::vector<Case> cases = {
        {"empty file", "", "Input is not an ORV input file.", "Input is not an ORV input file.",
         "1:1"},
        {"header in other capitals", "orv-raytracer 1.0\n", "Input is not an ORV input file.",
         "Input is not an ORV input file.", "1:1"},
        {"blank line before the header", "\n" + H, "Input is not an ORV input file.",
         "Input is not an ORV input file.", "1:1"},
        {"comment before the header", "// hi\n" + H, "Input is not an ORV input file.",
         "Input is not an ORV input file.", "1:1"},
        {"no version", "ORV-raytracer\n", "Input has no version number, need version 1.0",
         "Input has no version number, need version 1.0", "1:14"},
        {"version not a number", "ORV-raytracer one\n",
         "Input has no version number, need version 1.0",
         "Input has no version number, need version 1.0", "1:15"},
        {"version 2", "ORV-raytracer 2\n", "Input is version 2, need version 1.0",
         "Input is version ", "1:15"},
        {"unfinished block comment", H + "/* never closed", "Parse Error: unterminated comment",
         "Parse Error: unterminated comment", "2:1"},
        {"unfinished string", H + "sphere { material = \"abc }",
         "Parse error: unterminated string.", "Parse error: unterminated string.", "2:21"},
        {"missing comma", H + "translate (1 2, 3, box { material = { }; })",
         "Parse error: expected comma.", "Parse error: expected comma.", "2:14"},
        {"trailing comma", H + "sphere { material = { diffuse = (1, 1, 1,); }; }",
         "Parse error: expected comma.", "Parse error: expected comma.", "2:43"},
        {"empty tuple", H + "sphere { material = { diffuse = (); }; }",
         "Parse error: expected comma.", "Parse error: expected comma.", "2:35"},
        {"plus in an exponent", H + "sphere { material = { diffuse = (1e+5, 1, 1); }; }",
         "Parse error: expected comma.", "Parse error: expected comma.", "2:36"},
        {"key without equals", H + "sphere { material }", "Parse error: expected equals.",
         "Parse error: expected equals.", "2:19"},
        {"two semicolons", H + "sphere { material = { };; }", "Parse error: expected equals.",
         "Parse error: expected equals.", "2:27"},
        {"forgotten semicolon",
         H + "sphere { material = { diffuse = (1, 1, 1) ambient = (1, 1, 1) }; }",
         "Parse error: expected semicolon or brace.", "Parse error: expected semicolon or brace.",
         "2:43"},
        {"nesting too deep", H + std::string(1001, '(') + "1" + std::string(1001, ')'),
         "Parse error: nesting too deep.", "Parse error: nesting too deep.", "2:1001"},
        {"number at the top level", H + "5", "Unknown input object 5", "Unknown input object ",
         "2:1"},
        {"number as a transform body", H + "translate (1, 2, 3, 5)", "Unknown input object 5",
         "Unknown input object ", "2:21"},
        {"misspelt keyword", H + "spheres { material = { }; }", "Unrecognized object: spheres",
         "Unrecognized object: ", "2:1"},
        {"semicolon after a directive", H + "sphere { material = { }; };\nbox { material = { }; }",
         "Unrecognized object: ;", "Unrecognized object: ", "2:27"},
        {"unknown keyword inside a transform", H + "translate (0, 0, 0, lamp { material = { }; })",
         "Unrecognized object: lamp", "Unrecognized object: ", "2:21"},
        {"shape without material", H + "sphere { }", "Object contains no field named \"material\"",
         "Object contains no field named \"", "2:8"},
        {"light inside a transform",
         H + "translate (0, 0, 0, point_light { color = (1, 1, 1); position = (0, 0, 0); })",
         "Object contains no field named \"material\"", "Object contains no field named \"",
         "2:33"},
        {"point light without position", H + "point_light { color = (1, 1, 1); }",
         "Object contains no field named \"position\"", "Object contains no field named \"",
         "2:13"},
        {"directional light without direction", H + "directional_light { colour = (1, 1, 1); }",
         "Object contains no field named \"direction\"", "Object contains no field named \"",
         "2:19"},
        {"mesh without faces", H + "trimesh { " + tri + "}",
         "Object contains no field named \"faces\"", "Object contains no field named \"", "2:9"},
        {"light without colour", H + "point_light { position = (0, 0, 0); }",
         "Object contains no color field", "Object contains no color field", "2:13"},
        {"colour of two numbers", H + "sphere { material = { diffuse = (1, 1); }; }",
         "Bad tuple size 2, expected 3", "Bad tuple size ", "2:33"},
        {"scale of three elements", H + "scale (1, 2, box { material = { }; })",
         "Bad tuple size 3, expected 4", "Bad tuple size ", "2:7"},
        {"rotate without an angle", H + "rotate (1, 0, 0, box { material = { }; })",
         "Bad tuple size 4, expected 5", "Bad tuple size ", "2:8"},
        {"matrix row of three",
         H + "transform ((1, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), "
             "(0, 0, 0, 1), box { material = { }; })",
         "Bad tuple size 3, expected 4", "Bad tuple size ", "2:12"},
        {"undefined material name",
         H + "sphere { material = shiny; }\n"
             "material { name = shiny; }",
         "Type mismatch error during parse: expected dict, got id.",
         "Type mismatch error during parse: expected ", "2:21"},
        {"undefined quoted material name", H + "sphere { material = \"shiny\"; }",
         "Type mismatch error during parse: expected dict, got string.",
         "Type mismatch error during parse: expected ", "2:21"},
        {"number without a leading digit", H + "sphere { material = { diffuse = (.5, 1, 1); }; }",
         "Type mismatch error during parse: expected scalar, got id.",
         "Type mismatch error during parse: expected ", "2:34"},
        {"capped as a number", H + "cone { material = { }; capped = 1; }",
         "Type mismatch error during parse: expected bool, got scalar.",
         "Type mismatch error during parse: expected ", "2:33"},
        {"transform without a tuple", H + "translate sphere { material = { }; }",
         "Type mismatch error during parse: expected tuple, got named.",
         "Type mismatch error during parse: expected ", "2:11"},
        {"two keywords in a row", H + "sphere sphere { material = { }; }",
         "Type mismatch error during parse: expected dict, got named.",
         "Type mismatch error during parse: expected ", "2:8"},
        {"bare point light", H + "point_light", "No info for point_light", "No info for ", "2:1"},
        {"bare translate", H + "translate", "No info for translate", "No info for ", "2:1"},
        {"material without a name", H + "material { diffuse = (1, 1, 1); }",
         "Attempt to bind material with no name", "Attempt to bind material with no name", "2:10"},
        {"quaternion of three", H + "camera { quaternion = (0, 0, 1); }", "Bogus quaternion.",
         "Bogus quaternion.", "2:23"},
        {"zero light direction",
         H + "directional_light { color = (1, 1, 1); direction = (0, 0, 0); }",
         "Zero-length or invalid direction.", "Zero-length or invalid direction.", "2:52"},
        {"zero viewdir", H + "camera { viewdir = (0, 0, 0); updir = (0, 1, 0); }",
         "Zero-length or invalid viewdir.", "Zero-length or invalid viewdir.", "2:20"},
        {"zero updir", H + "camera { viewdir = (0, 0, -1); updir = (0, 0, 0); }",
         "Zero-length or invalid updir.", "Zero-length or invalid updir.", "2:40"},
        {"zero rotation axis", H + "rotate (0, 0, 0, 1, box { material = { }; })",
         "Zero-length or invalid rotation axis.", "Zero-length or invalid rotation axis.", "2:8"},
        {"scale by zero", H + "scale (0, box { material = { }; })",
         "Singular transform in scale: the matrix cannot be inverted.", "Singular transform in ",
         "2:1"},
        {"matrix with a zero row",
         H + "transform ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 0, 0), (0, 0, 0, 1), "
             "box { material = { }; })",
         "Singular transform in transform: the matrix cannot be inverted.",
         "Singular transform in ", "2:1"},
        {"face of two corners", H + "trimesh { " + tri + "faces = ((0, 1)); }",
         "Faces must have at least 3 vertices.", "Faces must have at least 3 vertices.", "2:64"},
        {"face index past the points", H + "trimesh { " + tri + "faces = ((0, 1, 3)); }",
         "Bad face in trimesh.", "Bad face in trimesh.", "2:64"},
        {"negative face index", H + "polymesh { " + tri + "faces = ((0, 1, -1)); }",
         "Bad face in trimesh.", "Bad face in trimesh.", "2:65"},
        {"too few vertex materials",
         H + "trimesh { " + tri + "faces = ((0, 1, 2)); materials = ({ }, { }); }",
         "Bad Trimesh: Wrong number of materials.", "Bad Trimesh: Wrong number of materials.",
         "2:88"},
        {"too few normals",
         H + "trimesh { " + tri + "faces = ((0, 1, 2)); normals = ((0, 0, 1)); }",
         "Bad Trimesh: Wrong number of normals.", "Bad Trimesh: Wrong number of normals.", "2:86"},
        {"normals with gennormals",
         H + "trimesh { " + tri +
             "faces = ((0, 1, 2)); gennormals = true; "
             "normals = ((0, 0, 1), (0, 0, 1), (0, 0, 1)); }",
         "Bad Trimesh: Wrong number of normals.", "Bad Trimesh: Wrong number of normals.", "2:105"},
    };
    // The guide and the cases are compared both ways: each case must belong to a row of the table,
    // and each row must be shown by at least one case.
    const std::set<std::string> documented = documentedMessages(guideText());
    std::set<std::string> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/scene.ray", c.file);
        const RunResult r = runOrv("-w 8 scene.ray out.bmp", dir);
        // Messages that bring their own prefix are printed with it twice, as in "Parse error:
        // Parse error: expected comma."; standard error shows neither.
        EXPECT_EQ(r.out, "Parse error: " + c.message + "\n");
        // A case written without its last field would leave a null pointer here, and building a
        // string from that is undefined, so the test stops first.
        ASSERT_NE(c.where, nullptr);
        const std::string located = locatedReport(c.file, c.where, c.message);
        EXPECT_TRUE(isReport(r.err, located)) << r.err << "\nexpected:\n" << located;
        EXPECT_FALSE(fileExists(dir + "/out.bmp")) << "a picture was written";
        // The same file with Windows line ends fails the same way at the same place.
        writeFile(dir + "/scene.ray", withCrLf(c.file));
        // The expected report is still the one built from the text with plain line ends, so a
        // carriage return must neither move the position nor show up in the quoted line.
        const RunResult crlf = runOrv("-w 8 scene.ray out.bmp", dir);
        EXPECT_EQ(crlf.out, r.out) << "CR/LF";
        EXPECT_TRUE(isReport(crlf.err, located)) << "CR/LF\n" << crlf.err;
        // Checked apart from the lookup below: a case could name a row that exists in the table
        // but explains a different message.
        EXPECT_EQ(c.message.rfind(c.documented, 0), 0u) << "the case is filed under another row";
        // The lookup is exact, so a row that loses the blank at the end of its code span no longer
        // matches.
        EXPECT_TRUE(documented.count(c.documented)) << "the guide's table lacks: " << c.documented;
        // Recorded even if the checks above failed, so that a broken message is not reported a
        // second time as a row without a case.
        covered.insert(c.documented);
    }
    for (const std::string& message : documented) {
        EXPECT_TRUE(covered.count(message)) << "no case shows the guide's message: " << message;
    }
}

// Unlike a parse error, a file that cannot be read leaves standard output empty. The guide is
// searched as a whole for this message; as a row of the error table it would fail the test above,
// which has no case for it.
TEST(SceneLanguageGuide, AMissingSceneFileIsReportedOnStandardError) {
    const std::string dir = makeTempDir();
    const RunResult r = runOrv("absent.ray out.bmp", dir);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: couldn't read scene file absent.ray\n");
    EXPECT_NE(guideText().find("`Error: couldn't read scene file `"), std::string::npos);
}

}  // namespace
