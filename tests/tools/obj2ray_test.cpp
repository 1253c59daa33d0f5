// Tests of obj2ray: the polymesh it writes for OBJ models, its material reference, its failures,
// and that orv renders what it writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "parser/obj.h"
#include "parser/parser.h"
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

using Triple = std::array<double, 3>;

// The tool is built next to orv, in the tools folder of the build tree.
std::string obj2rayPath() {
    const std::string orv = ORV_EXECUTABLE;
    // The cut keeps the slash, so /b/orv gives /b/tools/obj2ray. Without a slash, npos + 1 wraps
    // to 0 and the result is the relative path tools/obj2ray.
    return orv.substr(0, orv.rfind('/') + 1) + "tools/obj2ray";
}

// obj2ray is built only where tinyobjloader is installed; elsewhere its tests are skipped.
class Obj2ray : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests below can assume that
    // the tool exists.
    void SetUp() override {
        if (!fileExists(obj2rayPath())) {
            GTEST_SKIP() << "no obj2ray at " << obj2rayPath()
                         << " (install libtinyobjloader-dev and rebuild)";
        }
    }
};

// Writes the OBJ text into a fresh folder and converts it; args follow the file name.
RunResult convert(const std::string& objText, const std::string& args = "") {
    const std::string path = makeTempDir() + "/model.obj";
    writeFile(path, objText);
    // args goes to the shell as it stands, so a caller quotes a name that holds spaces or
    // semicolons. When it is empty the tool receives the path alone.
    return runShell(shellQuote(obj2rayPath()) + " " + shellQuote(path) + " " + args);
}

// The polymesh as read back by the scene-language parser.
struct Mesh {
    std::vector<Triple> points;
    std::vector<Triple> normals;
    // Indices are zero-based positions in points, and also in normals when there are any, whereas
    // OBJ text counts from one.
    std::vector<std::vector<int>> faces;
    std::string materialKind;  // "id", "string" or "dict"
    std::string materialName;  // for "id" and "string"
    Triple diffuse{};          // for "dict"
};

Triple tripleOf(const Obj& value) {
    const ObjList& t = value.asTuple();
    // A wrong length is recorded as a failure but does not stop the function, so a tuple of four
    // still returns its first three numbers.
    EXPECT_EQ(t.size(), 3u);
    return {t.at(0)->asScalar(), t.at(1)->asScalar(), t.at(2)->asScalar()};
}

Mesh readMesh(const std::string& text) {
    std::istringstream in(text);
    std::unique_ptr<Obj> value = readValue(in);
    Mesh mesh;
    if (!value) {
        ADD_FAILURE() << "no value in: " << text;
        return mesh;
    }
    // A second read must find nothing left, which shows that the tool wrote exactly one directive.
    EXPECT_EQ(readValue(in), nullptr) << "more than one directive";
    EXPECT_EQ(value->nameText(), "polymesh");
    const ObjMap& body = value->childValue()->asDict();
    for (const auto& p : body.at("points")->asTuple()) {
        mesh.points.push_back(tripleOf(*p));
    }
    // Normals are optional and leave an empty list when absent, which a caller can test for.
    // Points, faces and material are looked up without such a check.
    if (body.count("normals")) {
        for (const auto& n : body.at("normals")->asTuple()) {
            mesh.normals.push_back(tripleOf(*n));
        }
    }
    for (const auto& f : body.at("faces")->asTuple()) {
        std::vector<int> face;
        for (const auto& index : f->asTuple()) {
            // The parser delivers numbers as scalars, and the cast drops any fraction: an index
            // written as 1.5 would arrive here as 1.
            face.push_back(static_cast<int>(index->asScalar()));
        }
        mesh.faces.push_back(face);
    }
    const Obj& material = *body.at("material");
    // The kind separates a bare word from a quoted one, which the name alone could not show. For a
    // kind not handled below, or a dict without diffuse, the name stays empty and the colour stays
    // zero.
    mesh.materialKind = material.typeName();
    if (mesh.materialKind == "id") {
        mesh.materialName = material.asId();
    } else if (mesh.materialKind == "string") {
        mesh.materialName = material.asString();
    } else if (mesh.materialKind == "dict" && material.asDict().count("diffuse")) {
        mesh.diffuse = tripleOf(*material.asDict().at("diffuse"));
    }
    return mesh;
}

TEST_F(Obj2ray, KeepsEveryVertexAndEveryFaceInItsWinding) {
    // Vertex 5 is used by no face and must still appear; faces use reversed, relative and
    // texture-coordinate forms of the indices.
    const RunResult r = convert(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.123456789 -1e20 3.5e-7\nv 2 2 2\n"
        "vt 0 0\nvt 1 0\nvt 1 1\n"
        "f 4 3 2 1\n"
        "f -1 -5 -4\n"
        "f 1/1 2/2 3/3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Mesh mesh = readMesh(r.out);
    // These are compared exactly, so the tool must write enough digits for each double to read
    // back unchanged. The value -1e20 also matters for the last check, since common number
    // formatting would write it as -1e+20.
    const std::vector<Triple> points = {
        {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.123456789, -1e20, 3.5e-7}, {2, 2, 2}};
    EXPECT_EQ(mesh.points, points);
    // Negative indices count back from the latest vertex. With six vertices read, -1 is vertex 6,
    // -5 is vertex 2 and -4 is vertex 3, giving 5, 1, 2 from zero.
    EXPECT_EQ(mesh.faces, (std::vector<std::vector<int>>{{3, 2, 1, 0}, {5, 1, 2}, {0, 1, 2}}));
    EXPECT_TRUE(mesh.normals.empty()) << "a model without normals lets orv use the face's own";
    // The scene tokenizer has no '+' among its number characters.
    EXPECT_EQ(r.out.find('+'), std::string::npos) << r.out;
}

// Each face corner as the position and normal of the scene vertex it names.
struct Corner {
    Triple position;
    Triple normal;
    // Equality is exact, with no tolerance. Comparing corners by value instead of by index leaves
    // the tool free to number its vertices in any order.
    bool operator==(const Corner& o) const { return position == o.position && normal == o.normal; }
};

TEST_F(Obj2ray, GivesEachPositionAndNormalPairItsOwnVertex) {
    struct Case {
        const char* name;
        const char* obj;
        size_t vertexCount;
        std::vector<std::vector<Corner>> faces;
    };
    const Triple z = {0, 0, 1};
    const Triple x = {1, 0, 0};
    // This is (0, 3, 4) divided by its length 5. Both point the same way, so a tool that
    // normalised its input would fail the case that uses them together.
    const Triple tilted = {0, 0.6, 0.8};
    // The vertex count is the number of distinct position and normal pairs, plus positions no face
    // uses. In the second case positions 1 and 3 each occur with two normals, so four positions
    // become six vertices. In the fourth, positions 1 and 2 are split the same way. Face normals
    // follow the winding: edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1).
    const std::vector<Case> cases = {
        {"one normal shared by two faces keeps one vertex per position, used or not",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 9 9 9\nvn 0 0 1\n"
         "f 1//1 2//1 3//1\nf 1//1 3//1 4//1\n",
         5,
         {{{{0, 0, 0}, z}, {{1, 0, 0}, z}, {{1, 1, 0}, z}},
          {{{0, 0, 0}, z}, {{1, 1, 0}, z}, {{0, 1, 0}, z}}}},
        {"a position used with two normals is split in two",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nvn 0 0 1\nvn 1 0 0\n"
         "f 1//1 2//1 3//1\nf 1//2 3//2 4//2\n",
         6,
         {{{{0, 0, 0}, z}, {{1, 0, 0}, z}, {{0, 1, 0}, z}},
          {{{0, 0, 0}, x}, {{0, 1, 0}, x}, {{0, 0, 1}, x}}}},
        {"normals are copied as written, not normalised",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 3 4\nvn 0 0.6 0.8\nf 1//1 2//2 3//1\n",
         3,
         {{{{0, 0, 0}, {0, 3, 4}}, {{1, 0, 0}, tilted}, {{0, 1, 0}, {0, 3, 4}}}}},
        {"a corner without a normal takes its face's normal",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 -1\nvn 0 1 0\n"
         "f 1//1 2//1 4//1\nf 1 2 3\n",
         6,
         {{{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}}},
          {{{0, 0, 0}, z}, {{1, 0, 0}, z}, {{0, 1, 0}, z}}}},
        {"a zero-length normal is replaced by the face's normal",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 0\nf 1//1 2//1 3//1\n",
         3,
         {{{{0, 0, 0}, z}, {{1, 0, 0}, z}, {{0, 1, 0}, z}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = convert(c.obj);
        ASSERT_EQ(r.status, 0) << r.err;
        const Mesh mesh = readMesh(r.out);
        ASSERT_EQ(mesh.points.size(), c.vertexCount) << r.out;
        // One index selects both a point and a normal, so the lists must be equally long before
        // the loop below reads them. A failed ASSERT ends the whole test, including the cases
        // still to come.
        ASSERT_EQ(mesh.normals.size(), mesh.points.size()) << r.out;
        std::vector<std::vector<Corner>> faces;
        for (const auto& face : mesh.faces) {
            std::vector<Corner> corners;
            for (int i : face) {
                // Both bounds are checked before the index is used, because operator[] on a vector
                // does not check it. The test for a negative value must precede the cast, which
                // would turn -1 into a huge number.
                ASSERT_GE(i, 0);
                ASSERT_LT(static_cast<size_t>(i), mesh.points.size());
                corners.push_back({mesh.points[i], mesh.normals[i]});
            }
            faces.push_back(corners);
        }
        // Corner has no printer, so the comparison is reduced to a bool and the tool's output is
        // shown on failure instead.
        EXPECT_TRUE(faces == c.faces) << r.out;
    }
}

TEST_F(Obj2ray, NamesTheMaterialOrGivesALightGreyOne) {
    struct Case {
        const char* name;
        std::string args;
        const char* kind;
        const char* text;
    };
    // The quotes added by shellQuote are removed by the shell, so the tool receives a;b itself;
    // unquoted, the semicolon would end the command. Quotes in the scene text therefore come from
    // the tool, and the kind "string" proves they are there.
    const std::vector<Case> cases = {
        {"an identifier stays bare", "shiny_metal", "id", "shiny_metal"},
        {"a name with a space is quoted", shellQuote("brushed steel"), "string", "brushed steel"},
        {"a name starting with a digit is quoted", "2tone", "string", "2tone"},
        {"a keyword of the language is quoted", "true", "string", "true"},
        {"a name with a delimiter is quoted", shellQuote("a;b"), "string", "a;b"},
    };
    const char* triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = convert(triangle, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Mesh mesh = readMesh(r.out);
        EXPECT_EQ(mesh.materialKind, c.kind);
        EXPECT_EQ(mesh.materialName, c.text);
    }

    // With no name given, the tool must write a material of its own. The checks accept any grey of
    // at least 0.6, so the exact shade can change without breaking the test.
    const RunResult r = convert(triangle);
    ASSERT_EQ(r.status, 0) << r.err;
    const Mesh mesh = readMesh(r.out);
    EXPECT_EQ(mesh.materialKind, "dict");
    EXPECT_GE(mesh.diffuse[0], 0.6);
    EXPECT_EQ(mesh.diffuse[0], mesh.diffuse[1]);
    EXPECT_EQ(mesh.diffuse[1], mesh.diffuse[2]);
}

TEST_F(Obj2ray, RefusesWhatItCannotConvert) {
    struct Case {
        const char* name;
        std::string command;  // arguments after the tool's path
        const char* message;  // part of the text on standard error
    };
    const std::string dir = makeTempDir();
    // Writes the model and returns its quoted path, ready to be placed in a command. It runs while
    // the table below is being built, so the files exist before the first command starts.
    const auto file = [&](const char* name, const char* text) {
        const std::string path = dir + "/" + name;
        writeFile(path, text);
        return shellQuote(path);
    };
    const std::vector<Case> cases = {
        {"a missing file", shellQuote(dir + "/absent.obj"), "No such file or directory"},
        {"a directory", shellQuote(dir), "is a directory"},
        {"a face index of zero", file("zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"),
         "zero.obj as an OBJ model"},
        {"no faces", file("empty.obj", "# nothing\nv 0 0 0\n"), "has no faces"},
        {"not a model at all", file("text.obj", "Dear reader,\nthis is a letter.\n"),
         "has no faces"},
        {"a face naming a vertex that does not exist",
         file("far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"), "vertex 9"},
        {"a face naming a normal that does not exist",
         file("normal.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//2\n"), "normal 2"},
        {"a material name with a double quote",
         file("ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n") + " 'say\"cheese'", "double quote"},
        {"no arguments", "", "usage:"},
        {"three arguments", "a.obj b c", "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = runShell(shellQuote(obj2rayPath()) + " " + c.command);
        // The status must be exactly 1, so a shell that cannot find the tool, which reports 127,
        // does not pass for a refusal.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "nothing half-written on standard output";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The colour of one pixel of a 24-bit BMP file, (0, 0) at the bottom left.
std::array<int, 3> pixelAt(const std::string& bmp, int x, int y) {
    // Assembles a little-endian number from four bytes. The step through unsigned char matters
    // where char is signed: a byte of 0x80 or more would otherwise be sign-extended and fill the
    // higher bits with ones.
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bmp.at(at))) |
               static_cast<uint32_t>(static_cast<unsigned char>(bmp.at(at + 1))) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(bmp.at(at + 2))) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(bmp.at(at + 3))) << 24;
    };
    const size_t offset = u32(10);
    const size_t width = u32(18);
    // BMP rows are padded to a multiple of four bytes: a width of 3 needs 9 bytes and takes 12,
    // while a width of 40 needs 120 and takes no padding.
    const size_t row = (width * 3 + 3) / 4 * 4;
    const size_t at = offset + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3;
    // The file stores blue, green, red, so the bytes are read backwards to return red first.
    // Reading with at() makes a truncated picture throw instead of running past the end.
    return {static_cast<unsigned char>(bmp.at(at + 2)), static_cast<unsigned char>(bmp.at(at + 1)),
            static_cast<unsigned char>(bmp.at(at))};
}

TEST_F(Obj2ray, WritesMeshesThatOrvRenders) {
    // A camera on +z looking at the origin and a light beside it; the model is a unit quad in
    // the plane z = 0 wound counter-clockwise as seen from the camera, or the other way round.
    struct Case {
        const char* name;
        const char* obj;
        std::string args;
        const char* sceneMaterials;
        bool visible;
        bool red;
    };
    const char* quad = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n";
    // Each model is the shared quad followed by the case's own normals and faces. Order 1 2 3 4
    // gives a face normal along +z, towards the camera and light; 4 3 2 1 turns it to -z.
    const std::vector<Case> cases = {
        {"the default material is visible", "f 1 2 3 4\n", "", "", true, false},
        {"faces are one-sided, so a reversed winding hides the quad", "f 4 3 2 1\n", "", "", false,
         false},
        {"per-vertex normals", "vn 0 0 1\nvn 0.2 0 1\nf 1//1 2//2 3//2 4//1\n", "", "", true,
         false},
        {"a named material defined by the scene", "f 1 2 3 4\n", "ruby",
         "material { name = ruby; diffuse = (1, 0, 0); }\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = makeTempDir();
        writeFile(dir + "/model.obj", std::string(quad) + c.obj);
        writeFile(dir + "/head.ray",
                  std::string("ORV-raytracer 1.0\n"
                              "camera { position = (0, 0, 4); viewdir = (0, 0, -1); "
                              "updir = (0, 1, 0); }\n"
                              "point_light { position = (1, 1, 5); color = (1, 1, 1); }\n") +
                      c.sceneMaterials);
        // head.ray goes first in the joined file, so the header line opens it and the ruby
        // material stands before the mesh that names it. The && chain carries a failed conversion
        // into the status checked below.
        const RunResult made =
            runShell("cd " + shellQuote(dir) + " && " + shellQuote(obj2rayPath()) + " model.obj " +
                     c.args + " > mesh.ray && cat head.ray mesh.ray > scene.ray");
        ASSERT_EQ(made.status, 0) << made.err;
        const RunResult r = runOrv("-w 40 scene.ray out.bmp", dir);
        EXPECT_EQ(r.out.find("Parse error"), std::string::npos) << r.out;
        ASSERT_TRUE(fileExists(dir + "/out.bmp")) << r.out << r.err;
        // The camera looks from (0, 0, 4) straight at the origin, so the centre of the picture
        // falls on the quad, well away from its edges.
        const std::array<int, 3> centre = pixelAt(readFile(dir + "/out.bmp"), 20, 20);
        if (!c.visible) {
            // The expected background is pure black, so a hidden quad leaves zeros. The colour
            // checks below do not apply, and red is ignored for such a case.
            EXPECT_EQ(centre, (std::array<int, 3>{0, 0, 0}));
            continue;
        }
        EXPECT_GT(centre[0], 100);
        // Under a white light a purely red diffuse colour returns no green or blue, whereas the
        // default grey returns equal channels. This tells the scene's ruby from a fallback to
        // grey.
        if (c.red) {
            EXPECT_EQ(centre[1], 0);
            EXPECT_EQ(centre[2], 0);
        } else {
            EXPECT_EQ(centre[0], centre[1]);
            EXPECT_EQ(centre[1], centre[2]);
        }
    }
}

}  // namespace
