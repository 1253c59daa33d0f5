// Tests of scene loading from text: every failure message, and the scene each directive builds.
#include "parser/scene_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "scene/shapes/box.h"
#include "scene/shapes/cone.h"
#include "scene/shapes/cylinder.h"
#include "scene/shapes/sphere.h"
#include "scene/shapes/square.h"
#include "scene/shapes/trimesh.h"
#include "support/assertions.h"
#include "support/header_errors.h"
#include "support/printers.h"

namespace {

// The closing newline keeps the version number apart from whatever a test appends. Without it the
// directive text "5" would run on from the header as "1.05", and the case would test the version
// instead of a stray number.
const std::string Header = "ORV-raytracer 1.0\n";
// Half of a 60 degree field of view is Pi / 6 in radians, which is how CameraFields uses it to
// work out the image plane by hand.
constexpr double Pi = 3.14159265358979323846;

// The message of the failure a whole scene text (header included) ends with.
std::string loadError(const std::string& text) {
    // The text goes in exactly as given, with no header added, so the header tests can pass broken
    // headers. Callers that test directives put Header in front themselves.
    std::istringstream in(text);
    try {
        // The returned scene is dropped at once, since all that counts here is whether the call
        // throws and with which message.
        parseScene(in);
    } catch (const ParseError& e) {
        return e.getMessage();
    } catch (...) {
        // A foreign exception becomes an ordinary string that matches none of the expected
        // messages. The comparison in the caller then fails under the name of its case, and the
        // remaining cases of the table still run.
        return "an exception that is not a ParseError";
    }
    // A text that loads although it should fail also ends in a failed comparison, because this
    // string is no loader message.
    return "no error";
}

// The scene of the given directives, or null (with a test failure) when it does not load.
std::unique_ptr<Scene> load(const std::string& directives) {
    // Callers pass directives only. A text that brings its own header would have two of them, so
    // such texts go through parseScene directly, as in AcceptedHeaders and WindowsLineEnds.
    std::istringstream in(Header + directives);
    try {
        return parseScene(in);
    } catch (const ParseError& e) {
        // ADD_FAILURE is used because it records the failure and carries on. FAIL and the ASSERT
        // macros return without a value, which does not compile in a function that returns a
        // pointer. Callers therefore check the result with ASSERT_TRUE before they dereference it.
        ADD_FAILURE() << "load failed: " << e.getMessage();
    }
    return nullptr;
}

using testing_support::expectSameMaterial;

// The arguments are in the order of EXPECT_EQ in this file, actual value first, while the shared
// helper wants the expected value first. The swap in the body is deliberate, and dropping it would
// turn round the two values in failure reports.
void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = 1e-9) {
    testing_support::expectNear(expected, actual, tolerance);
}

// The cast is to a reference, so an object that is no SceneObject throws std::bad_cast instead of
// yielding a null to check. The pointer itself must not be null. Tests use the result only while
// the scene that owns the object is alive.
const Material& materialOf(const Geometry* object) {
    return dynamic_cast<const SceneObject&>(*object).getMaterial();
}

// A mesh body around the given faces: four points of the unit square in z = 0.
std::string quadMesh(const std::string& keyword, const std::string& faces,
                     const std::string& extra = "") {
    // The four points make 0 to 3 the valid indices, so 4 is the first one past the end. They run
    // counter-clockwise seen from positive z, which the generated normals in MeshNormals depend
    // on. The extra text lands after the faces field and has to bring its own semicolons; left
    // empty, it adds only blanks.
    return keyword + " { points = ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)); faces = " + faces +
           "; " + extra + " }";
}

// The trailing semicolon and blank let another field or the closing brace follow directly. The
// case of a mesh without faces closes the body right after it.
const char* const Tri = "points = ((0, 0, 0), (1, 0, 0), (0, 1, 0)); ";

TEST(SceneLoaderTest, HeaderAndVersion) {
    // The table holds complete texts, because the header is the very part under test, so they go
    // to loadError without Header in front.
    for (const testing_support::HeaderErrorCase& c : testing_support::headerErrorCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadError(c.text), c.message);
    }
}

// The version is read as a number and not compared as text: 1, 1.00 and 1e0 are as good as 1.0.
// The other texts vary what may stand around the two words, such as tabs, blank lines, CR/LF, a
// comment, or no line end at all.
TEST(SceneLoaderTest, AcceptedHeaders) {
    const char* const texts[] = {
        "ORV-raytracer 1.0",         "ORV-raytracer 1",
        "ORV-raytracer 1.00\n",      "ORV-raytracer 1e0\n",
        "ORV-raytracer\n1.0\n",      "ORV-raytracer\t1.0",
        "ORV-raytracer \n\n 1.0 \n", "ORV-raytracer\r\n1.0\r\n",
        "ORV-raytracer 1.0 // note", "ORV-raytracer 1.0 /* note */\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        // Declared outside the try block so that the checks below can use it. After a failed load
        // the loop goes on with the next text, and one refused header does not hide the results of
        // the others.
        std::unique_ptr<Scene> scene;
        try {
            scene = parseScene(in);
        } catch (const ParseError& e) {
            ADD_FAILURE() << e.getMessage();
            continue;
        }
        ASSERT_TRUE(scene);
        // A header with nothing behind it is a complete scene: no objects, no lights, and a camera
        // at the origin that looks down negative z with aspect ratio 1. The values are compared
        // exactly because no arithmetic on input produces them.
        EXPECT_TRUE(scene->objects.empty());
        EXPECT_TRUE(scene->lights.empty());
        EXPECT_EQ(scene->getCamera().eye, Vec3(0, 0, 0));
        EXPECT_EQ(scene->getCamera().look, Vec3(0, 0, -1));
        EXPECT_EQ(scene->getCamera().getAspectRatio(), 1.0);
    }
}

// Every message of the loader and of the language below it, raised by a scene after a
// correct header.
TEST(SceneLoaderTest, DirectiveErrors) {
    // The directives are a std::string since some rows are assembled at run time by quadMesh or by
    // joining pieces, while names and messages are plain literals.
    struct Case {
        const char* name;
        std::string directives;
        const char* message;
    };
    // None of the 1001 brackets is closed, yet the expected message is about depth. The parser has
    // to give up on the way down, before it reaches the end of the text and could complain about a
    // missing comma. The count must stay above the parser's nesting limit for that.
    const std::string deep = "camera " + std::string(1001, '(');
    // Several rows pin which of two errors comes first. A bad colour is reported before a missing
    // material name, updir before viewdir, a light's colour before its position, and mesh
    // materials before normals. In a transform the rows are first all asked to be tuples and only
    // then measured, so a 7 in the third row beats a short first row. The body of a transform
    // needs a material before its keyword is judged: "widget" alone lacks a material, and only
    // "widget { material = { }; }" is an unrecognized object.
    const Case cases[] = {
        // Syntax.
        {"empty tuple", "camera { position = ( ); }", "Parse error: expected comma."},
        {"trailing comma", "camera { position = (1, 2,); }", "Parse error: expected comma."},
        {"missing comma", "translate (1 2 3, sphere { })", "Parse error: expected comma."},
        {"tuple cut off", "translate (0, 0, 0, sphere { material = { }; }",
         "Parse error: expected comma."},
        {"two semicolons", "camera { fov = 30;; }", "Parse error: expected equals."},
        {"key without equals", "camera { fov 30 }", "Parse error: expected equals."},
        {"dictionary cut off after a semicolon", "camera { fov = 30;",
         "Parse error: expected equals."},
        {"missing semicolon", "camera { fov = 30 aspectratio = 1 }",
         "Parse error: expected semicolon or brace."},
        {"dictionary cut off after equals",
         "camera { fov =", "Parse error: expected semicolon or brace."},
        {"unterminated comment", "camera { } /* open", "Parse Error: unterminated comment"},
        {"unterminated string", "material { name = \"open; }", "Parse error: unterminated string."},
        {"nesting too deep", deep, "Parse error: nesting too deep."},

        // Top-level dispatch.
        {"top-level number", "5", "Unknown input object 5"},
        {"top-level string", "\"hello\"", "Unknown input object \"hello\""},
        {"top-level tuple", "(1, 2)", "Unknown input object (1, 2)"},
        {"top-level boolean", "true", "Unknown input object true"},
        {"top-level dictionary", "{ b = 2; a = x; }", "Unknown input object {a = x; b = 2}"},
        {"unknown keyword", "spheres { }", "Unrecognized object: spheres"},
        {"keyword in the wrong case", "Sphere { material = { }; }", "Unrecognized object: Sphere"},
        {"bare unknown keyword before CR/LF", "spheres\r\n", "Unrecognized object: spheres"},
        {"semicolon after a directive", "sphere { material = { }; };\nbox { material = { }; }",
         "Unrecognized object: ;"},
        {"keyword twice", "sphere sphere { material = { }; }",
         "Type mismatch error during parse: expected dict, got named."},
        {"error after good directives", "sphere { material = { }; }\nbox { material = { }; }\n7",
         "Unknown input object 7"},

        // Materials.
        {"bare material", "material", "Attempt to bind material with no name"},
        {"material without a name", "material { diffuse = (1, 1, 1); }",
         "Attempt to bind material with no name"},
        {"material named by a number", "material { name = 3; }",
         "Type mismatch error during parse: expected string, got scalar."},
        {"material named by a tuple", "material { name = (a); }",
         "Type mismatch error during parse: expected string, got tuple."},
        {"material body is a tuple", "material (1, 2, 3)",
         "Type mismatch error during parse: expected dict, got tuple."},
        {"colour of two numbers", "material { name = m; diffuse = (1, 1); }",
         "Bad tuple size 2, expected 3"},
        {"colour of four numbers", "sphere { material = { emissive = (1, 1, 1, 1); }; }",
         "Bad tuple size 4, expected 3"},
        {"colour component is a word", "material { name = m; diffuse = (1, 1, x); }",
         "Type mismatch error during parse: expected scalar, got id."},
        {"colour is a number", "material { name = m; specular = 1; }",
         "Type mismatch error during parse: expected tuple, got scalar."},
        {"shininess is a boolean", "material { name = m; shininess = true; }",
         "Type mismatch error during parse: expected scalar, got bool."},
        {"index is a tuple", "material { name = m; index = (1.5); }",
         "Type mismatch error during parse: expected scalar, got tuple."},
        {"bad colour reported before the missing name", "material { ambient = (1); }",
         "Bad tuple size 1, expected 3"},
        {"unknown material name", "sphere { material = nothing; }",
         "Type mismatch error during parse: expected dict, got id."},
        {"unknown quoted material name", "sphere { material = \"nothing\"; }",
         "Type mismatch error during parse: expected dict, got string."},
        {"material used before it is defined",
         "sphere { material = shiny; }\nmaterial { name = shiny; }",
         "Type mismatch error during parse: expected dict, got id."},
        {"inline material name binds nothing",
         "sphere { material = { name = shiny; }; }\nbox { material = shiny; }",
         "Type mismatch error during parse: expected dict, got id."},
        {"material is a number", "sphere { material = 3; }",
         "Type mismatch error during parse: expected dict, got scalar."},

        // Camera.
        {"quaternion of three", "camera { quaternion = (0, 0, 1); }", "Bogus quaternion."},
        {"quaternion of five", "camera { quaternion = (0, 0, 0, 1, 0); }", "Bogus quaternion."},
        {"quaternion is a number", "camera { quaternion = 1; }",
         "Type mismatch error during parse: expected tuple, got scalar."},
        {"quaternion component is a word", "camera { quaternion = (0, 0, 0, w); }",
         "Type mismatch error during parse: expected scalar, got id."},
        {"position of two", "camera { position = (1, 2); }", "Bad tuple size 2, expected 3"},
        {"fov is a string", "camera { fov = \"wide\"; }",
         "Type mismatch error during parse: expected scalar, got string."},
        {"camera body is a tuple", "camera (1, 2, 3)",
         "Type mismatch error during parse: expected dict, got tuple."},
        {"zero viewdir", "camera { viewdir = (0, 0, 0); updir = (0, 1, 0); }",
         "Zero-length or invalid viewdir."},
        {"zero updir", "camera { viewdir = (0, 0, -1); updir = (0, 0, 0); }",
         "Zero-length or invalid updir."},
        {"updir is read before viewdir", "camera { viewdir = (0, 0, 0); updir = (0, 0, 0); }",
         "Zero-length or invalid updir."},
        {"viewdir of two", "camera { viewdir = (0, -1); updir = (0, 1, 0); }",
         "Bad tuple size 2, expected 3"},

        // Lights.
        {"bare point light", "point_light", "No info for point_light"},
        {"bare directional light", "directional_light", "No info for directional_light"},
        {"point light without colour", "point_light { position = (0, 0, 0); }",
         "Object contains no color field"},
        {"empty light body reports the colour first", "directional_light { }",
         "Object contains no color field"},
        {"point light without position", "point_light { colour = (1, 1, 1); }",
         "Object contains no field named \"position\""},
        {"directional light without direction", "directional_light { color = (1, 1, 1); }",
         "Object contains no field named \"direction\""},
        {"zero light direction", "directional_light { color = (1, 1, 1); direction = (0, 0, 0); }",
         "Zero-length or invalid direction."},
        {"light colour of two", "point_light { color = (1, 1); position = (0, 0, 0); }",
         "Bad tuple size 2, expected 3"},
        {"light body is a tuple", "point_light (1, 2, 3)",
         "Type mismatch error during parse: expected dict, got tuple."},

        // Transforms.
        {"bare translate", "translate", "No info for translate"},
        {"bare rotate", "rotate", "No info for rotate"},
        {"bare scale", "scale", "No info for scale"},
        {"bare transform", "transform", "No info for transform"},
        {"bare transform nested", "translate (0, 0, 0, scale)", "No info for scale"},
        {"translate of three", "translate (1, 2, sphere { material = { }; })",
         "Bad tuple size 3, expected 4"},
        {"translate of five", "translate (1, 2, 3, 4, sphere { material = { }; })",
         "Bad tuple size 5, expected 4"},
        {"translate body is a dictionary", "translate { x = 1; }",
         "Type mismatch error during parse: expected tuple, got dict."},
        {"translate component is a word", "translate (a, 0, 0, sphere { material = { }; })",
         "Type mismatch error during parse: expected scalar, got id."},
        {"translated number", "translate (1, 2, 3, 5)", "Unknown input object 5"},
        {"translated string", "translate (1, 2, 3, \"s\")", "Unknown input object \"s\""},
        {"translated tuple", "translate (1, 2, 3, (4, 5))", "Unknown input object (4, 5)"},
        {"rotate of four", "rotate (0, 0, 1, sphere { material = { }; })",
         "Bad tuple size 4, expected 5"},
        {"zero rotation axis", "rotate (0, 0, 0, 1, sphere { material = { }; })",
         "Zero-length or invalid rotation axis."},
        {"scale of three", "scale (1, 2, box { material = { }; })", "Bad tuple size 3, expected 4"},
        {"scale of one", "scale (box { material = { }; })", "Bad tuple size 1, expected 4"},
        {"scale of five", "scale (1, 1, 1, 1, box { material = { }; })",
         "Bad tuple size 5, expected 4"},
        {"transform of four",
         "transform ((1,0,0,0), (0,1,0,0), (0,0,1,0), box { material = { }; })",
         "Bad tuple size 4, expected 5"},
        {"transform row of three",
         "transform ((1,0,0,0), (0,1,0), (0,0,1,0), (0,0,0,1), box { material = { }; })",
         "Bad tuple size 3, expected 4"},
        {"rows are asked for tuples before their sizes are checked",
         "transform ((1,0,0), (0,1,0,0), 7, (0,0,0,1), box { material = { }; })",
         "Type mismatch error during parse: expected tuple, got scalar."},
        {"transform component is a word",
         "transform ((1,0,0,0), (0,1,0,0), (0,0,1,0), (0,0,0,one), box { material = { }; })",
         "Type mismatch error during parse: expected scalar, got id."},
        {"uniform scale by zero", "scale (0, sphere { material = { }; })",
         "Singular transform in scale: the matrix cannot be inverted."},
        {"one scale factor zero", "scale (1, 0, 1, sphere { material = { }; })",
         "Singular transform in scale: the matrix cannot be inverted."},
        {"singular scale deep inside",
         "translate (0, 0, 1, rotate (1, 0, 0, 1, scale (0, sphere { material = { }; })))",
         "Singular transform in scale: the matrix cannot be inverted."},
        {"transform with dependent rows",
         "transform ((1,0,0,0), (2,0,0,0), (0,0,1,0), (0,0,0,1), box { material = { }; })",
         "Singular transform in transform: the matrix cannot be inverted."},
        {"transform with a zero last row",
         "transform ((1,0,0,0), (0,1,0,0), (0,0,1,0), (0,0,0,0), box { material = { }; })",
         "Singular transform in transform: the matrix cannot be inverted."},
        {"transform invertible but its linear part is not",
         "transform ((0,0,0,1), (0,1,0,0), (0,0,1,0), (1,0,0,0), box { material = { }; })",
         "Singular transform in transform: the matrix cannot be inverted."},
        {"infinite translation", "translate (0, 0, 1e999, sphere { material = { }; })",
         "Singular transform in translate: the matrix cannot be inverted."},
        {"unknown keyword in a transform body", "translate (0, 0, 0, widget { material = { }; })",
         "Unrecognized object: widget"},
        {"unknown keyword without material in a transform body", "translate (0, 0, 0, widget)",
         "Object contains no field named \"material\""},
        {"light inside a transform",
         "translate (0, 0, 0, point_light { color = (1, 1, 1); position = (0, 0, 0); })",
         "Object contains no field named \"material\""},
        {"camera inside a transform", "rotate (0, 1, 0, 1, camera { })",
         "Object contains no field named \"material\""},
        {"material inside a transform", "scale (2, material { name = m; material = { }; })",
         "Unrecognized object: material"},

        // Primitives.
        {"bare sphere", "sphere", "Object contains no field named \"material\""},
        {"box without material", "box { }", "Object contains no field named \"material\""},
        {"cone without material", "cone { height = 2; }",
         "Object contains no field named \"material\""},
        {"sphere body is a tuple", "sphere (1)",
         "Type mismatch error during parse: expected dict, got tuple."},
        {"inline material colour of two", "sphere { material = { diffuse = (1, 1); }; }",
         "Bad tuple size 2, expected 3"},
        {"cone capped is a number", "cone { material = { }; capped = 1; }",
         "Type mismatch error during parse: expected bool, got scalar."},
        {"cone height is a word", "cone { material = { }; height = h; }",
         "Type mismatch error during parse: expected scalar, got id."},
        {"cone radius is a string", "cone { material = { }; top_radius = \"r\"; }",
         "Type mismatch error during parse: expected scalar, got string."},

        // Meshes.
        {"bare trimesh", "trimesh", "Object contains no field named \"points\""},
        {"empty polymesh", "polymesh { }", "Object contains no field named \"points\""},
        {"mesh without faces", std::string("trimesh { ") + Tri + "}",
         "Object contains no field named \"faces\""},
        {"mesh body is a tuple", "trimesh (1, 2)",
         "Type mismatch error during parse: expected dict, got tuple."},
        {"face of two", quadMesh("trimesh", "((0, 1))"), "Faces must have at least 3 vertices."},
        {"face of two after a good one", quadMesh("polymesh", "((0, 1, 2), (2, 3))"),
         "Faces must have at least 3 vertices."},
        {"face index one past the end", quadMesh("trimesh", "((0, 1, 4))"), "Bad face in trimesh."},
        {"face index -1", quadMesh("trimesh", "((0, 1, -1))"), "Bad face in trimesh."},
        {"first face index out of range", quadMesh("trimesh", "((9, 1, 2))"),
         "Bad face in trimesh."},
        {"second face index out of range", quadMesh("trimesh", "((0, -3, 2))"),
         "Bad face in trimesh."},
        {"bad index in the fan of a polygon", quadMesh("polymesh", "((0, 1, 2, 3, 4))"),
         "Bad face in trimesh."},
        {"face index beyond int range", quadMesh("trimesh", "((0, 1, 1e20))"),
         "Bad face in trimesh."},
        {"face index below int range", quadMesh("trimesh", "((0, 1, -1e20))"),
         "Bad face in trimesh."},
        {"infinite face index", quadMesh("trimesh", "((1e999, 1, 2))"), "Bad face in trimesh."},
        {"face index is a word", quadMesh("trimesh", "((0, 1, x))"),
         "Type mismatch error during parse: expected scalar, got id."},
        {"face is a number", quadMesh("trimesh", "(0, 1, 2)"),
         "Type mismatch error during parse: expected tuple, got scalar."},
        {"point of two",
         "trimesh { points = ((0, 0), (1, 0, 0), (0, 1, 0)); faces = ((0, 1, 2)); }",
         "Bad tuple size 2, expected 3"},
        {"points is a flat list", "trimesh { points = (0, 0, 0); faces = ((0, 1, 2)); }",
         "Type mismatch error during parse: expected tuple, got scalar."},
        {"gennormals is a number", quadMesh("trimesh", "((0, 1, 2))", "gennormals = 1;"),
         "Type mismatch error during parse: expected bool, got scalar."},
        {"gennormals with listed normals",
         quadMesh("trimesh", "((0, 1, 2))",
                  "gennormals = true; normals = ((0,0,1), (0,0,1), (0,0,1), (0,0,1));"),
         "Bad Trimesh: Wrong number of normals."},
        {"one normal too few",
         quadMesh("trimesh", "((0, 1, 2))", "normals = ((0,0,1), (0,0,1), (0,0,1));"),
         "Bad Trimesh: Wrong number of normals."},
        {"normal of two", quadMesh("trimesh", "((0, 1, 2))", "normals = ((0,0,1), (0,0));"),
         "Bad tuple size 2, expected 3"},
        {"one material too few", quadMesh("trimesh", "((0, 1, 2))", "materials = ({ }, { }, { });"),
         "Bad Trimesh: Wrong number of materials."},
        {"one material too many",
         quadMesh("trimesh", "((0, 1, 2))", "materials = ({ }, { }, { }, { }, { });"),
         "Bad Trimesh: Wrong number of materials."},
        {"materials are checked before normals",
         quadMesh("trimesh", "((0, 1, 2))", "materials = ({ }); normals = ((0,0,1));"),
         "Bad Trimesh: Wrong number of materials."},
        {"unknown vertex material", quadMesh("trimesh", "((0, 1, 2))", "materials = (a, a, a, a);"),
         "Type mismatch error during parse: expected dict, got id."},
        {"unknown mesh material", quadMesh("polymesh", "((0, 1, 2))", "material = m;"),
         "Type mismatch error during parse: expected dict, got id."},
        {"bad face in a transformed mesh",
         "translate (0, 0, 1, " + quadMesh("trimesh", "((0, 1, 7))") + ")", "Bad face in trimesh."},
    };
    // Some rows turn on a number. 1e999 overflows a double to infinity, which makes a translation
    // singular and a face index bad. 1e20 is finite but beyond int, so it has to be refused before
    // any conversion. The matrix that swaps the first and last coordinates has determinant -1, yet
    // it counts as singular because the first row of its upper 3 by 3 part is all zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are compared whole, so capitals, quotes and the final full stop count. Values
        // echoed in a message are printed from the parsed form: the dictionary { b = 2; a = x; }
        // comes back as {a = x; b = 2}, with sorted keys and no last semicolon.
        EXPECT_EQ(loadError(Header + c.directives), c.message);
    }
}

// Directives of different kinds are mixed to show that they land in separate lists, with file
// order kept within each list. The camera appears once with an empty body and once as the last
// bare word of the text, and both forms are accepted.
TEST(SceneLoaderTest, CountsAndOrder) {
    std::unique_ptr<Scene> scene = load(R"(
        point_light { position = (1, 2, 3); colour = (0.5, 0.6, 0.7); }
        material { name = m; diffuse = (1, 1, 1); }
        directional_light { direction = (0, 0, -2); color = (1, 1, 1); colour = (0, 0, 0); }
        sphere { material = m; }
        translate (0, 0, -1, box { material = m; })
        camera { }
        square { material = { }; }
        camera)");
    ASSERT_TRUE(scene);
    // Sphere, box and square make three. The translate around the box is no object of its own, and
    // materials and cameras add nothing to the list.
    ASSERT_EQ(scene->objects.size(), 3u);
    EXPECT_NE(dynamic_cast<const Sphere*>(scene->objects[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<const Box*>(scene->objects[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<const Square*>(scene->objects[2].get()), nullptr);

    ASSERT_EQ(scene->lights.size(), 2u);
    const auto* point = dynamic_cast<const PointLight*>(scene->lights[0].get());
    ASSERT_NE(point, nullptr);
    // Exact comparison works here, since the same decimal literals give the same doubles in the
    // parser and in the compiler.
    EXPECT_EQ(point->position, Vec3(1, 2, 3));
    EXPECT_EQ(point->color, Vec3(0.5, 0.6, 0.7));
    const auto* directional = dynamic_cast<const DirectionalLight*>(scene->lights[1].get());
    ASSERT_NE(directional, nullptr);
    // The text gives (0, 0, -2), so a unit vector here means the loader normalised it. Dividing by
    // the length 2 is exact, which lets the test do without a tolerance.
    EXPECT_EQ(directional->direction, Vec3(0, 0, -1));
    // In the text colour stands after color, so a rule by which the last field wins would give
    // black.
    EXPECT_EQ(directional->color, Vec3(1, 1, 1)) << "color wins over colour";

    // The loader leaves preparing to the engine.
    EXPECT_EQ(scene->hitSearch, nullptr);
}

// One name is bound twice with users before and after the second binding, and names are written
// both as bare words and as quoted strings. All checks run after the whole text has loaded, so a
// late change to an early object would show.
TEST(SceneLoaderTest, NamedMaterialsAreCopied) {
    std::unique_ptr<Scene> scene = load(R"(
        material { name = shiny; emissive = (0.01, 0.02, 0.03); ambient = (0.1, 0.1, 0.2);
                   diffuse = (0.1, 0.2, 0.3); specular = (0.5, 0.4, 0.3);
                   transmissive = (0.2, 0.2, 0.1); shininess = 0.7; index = 1.3; }
        sphere { material = shiny; }
        box { material = "shiny"; }
        material { name = shiny; diffuse = (1, 0, 0); }
        square { material = shiny; }
        material { name = "two words"; ambient = (0.3, 0.3, 0.3); }
        cylinder { material = "two words"; }
        material { name = "copper"; diffuse = (0.7, 0.4, 0.2); }
        cone { material = copper; })");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->objects.size(), 5u);

    Material shiny;
    shiny.emissive = Vec3(0.01, 0.02, 0.03);
    shiny.ambient = Vec3(0.1, 0.1, 0.2);
    shiny.diffuse = Vec3(0.1, 0.2, 0.3);
    shiny.specular = Vec3(0.5, 0.4, 0.3);
    // The text gives no reflective colour, and the loader then takes over the specular one.
    shiny.reflective = shiny.specular;
    shiny.transmissive = Vec3(0.2, 0.2, 0.1);
    shiny.shininess = 0.7;
    shiny.index = 1.3;
    // The sphere names the material by a bare word and the box by a string, and both must reach
    // the same definition.
    const Material& bySphere = materialOf(scene->objects[0].get());
    const Material& byBox = materialOf(scene->objects[1].get());
    {
        SCOPED_TRACE("named by identifier");
        expectSameMaterial(bySphere, shiny);
    }
    {
        SCOPED_TRACE("named by string");
        expectSameMaterial(byBox, shiny);
    }
    // Equal values are not enough: the two objects must hold separate instances, so that changing
    // the material of one leaves the other alone.
    EXPECT_NE(&bySphere, &byBox);

    // Only diffuse is set, because a second definition starts again from the defaults. The
    // specular, index and other values of the first "shiny" must not shine through.
    Material redefined;
    redefined.diffuse = Vec3(1, 0, 0);
    {
        SCOPED_TRACE("a redefinition reaches only later objects");
        expectSameMaterial(materialOf(scene->objects[2].get()), redefined);
    }
    // A quoted name may contain a blank. Such a name can only be used in quotes again, since a
    // bare word ends at the blank.
    EXPECT_EQ(materialOf(scene->objects[3].get()).ambient, Vec3(0.3, 0.3, 0.3));
    EXPECT_EQ(materialOf(scene->objects[4].get()).diffuse, Vec3(0.7, 0.4, 0.2))
        << "a name bound from a string is found by the identifier of the same text";
}

TEST(SceneLoaderTest, InlineMaterials) {
    // The fields are the expected values. Diffuse and emissive are missing here because no row
    // sets them, and the loop checks them against zero for all rows.
    struct Case {
        const char* name;
        const char* body;
        Vec3 specular;
        Vec3 reflective;
        double shininess;
        double index;
    };
    // The rows separate a reflective colour that is absent from one that is given as zero. With
    // specular (0.5, 0.25, 0) and no reflective field, reflective becomes (0.5, 0.25, 0). With an
    // explicit (0, 0, 0) it stays black although specular is not. A name in an inline material is
    // accepted without effect on the other values.
    const Case cases[] = {
        {"empty body gives the defaults", "{ }", Vec3(), Vec3(), 0, 1},
        {"reflective follows specular", "{ specular = (0.5, 0.25, 0); }", Vec3(0.5, 0.25, 0),
         Vec3(0.5, 0.25, 0), 0, 1},
        {"explicit zero reflective", "{ specular = (0.5, 0.5, 0.5); reflective = (0, 0, 0); }",
         Vec3(0.5, 0.5, 0.5), Vec3(), 0, 1},
        {"reflective without specular", "{ reflective = (0.2, 0.2, 0.2); }", Vec3(),
         Vec3(0.2, 0.2, 0.2), 0, 1},
        {"scalars", "{ shininess = 0.25; index = 1.5; name = ignored; }", Vec3(), Vec3(), 0.25,
         1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row holds only the braces of the material, and this wraps them into a sphere. The
        // empty body, for instance, becomes "sphere { material = { }; }".
        std::unique_ptr<Scene> scene = load(std::string("sphere { material = ") + c.body + "; }");
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->objects.size(), 1u);
        const Material& m = materialOf(scene->objects[0].get());
        EXPECT_EQ(m.specular, c.specular);
        EXPECT_EQ(m.reflective, c.reflective);
        EXPECT_EQ(m.shininess, c.shininess);
        EXPECT_EQ(m.index, c.index);
        EXPECT_EQ(m.diffuse, Vec3());
        EXPECT_EQ(m.emissive, Vec3());
    }
}

// Vectors are compared with the default tolerance, because they may come out of different chains
// of rotations. The aspect ratio is stored as given and can be compared exactly.
void expectSameCamera(const Camera& actual, const Camera& expected) {
    expectNear(actual.eye, expected.eye);
    expectNear(actual.look, expected.look);
    expectNear(actual.u, expected.u);
    expectNear(actual.v, expected.v);
    EXPECT_EQ(actual.getAspectRatio(), expected.getAspectRatio());
}

TEST(SceneLoaderTest, CameraFields) {
    // Field order in the file does not matter: position, quaternion, fov, aspect ratio, and
    // the view/up pair last.
    std::unique_ptr<Scene> scene = load(R"(
        camera { updir = (0, 2, 0); viewdir = (0, 0, -3); aspectratio = 1.5; fov = 60;
                 position = (1, 2, 3); quaternion = (0, 0.7071067811865476, 0,
                 0.7071067811865476); })");
    ASSERT_TRUE(scene);
    const Camera& camera = scene->getCamera();
    // The expected camera is set up through the same setters in the order the loader uses. The
    // quaternion is left out on purpose: the view and up pair comes last and replaces the
    // orientation, so the two cameras must still agree.
    Camera expected;
    expected.setPosition(Vec3(1, 2, 3));
    expected.setFieldOfView(60);
    expected.setAspectRatio(1.5);
    // Unit vectors are passed although the text has lengths 3 and 2, which checks that only the
    // direction of the two fields matters.
    expected.setViewDirection(Vec3(0, 0, -1), Vec3(0, 1, 0));
    expectSameCamera(camera, expected);
    // By hand: the view/up pair wins over the quaternion, the image plane is 2 tan(30 deg)
    // high and 1.5 times as wide.
    expectNear(camera.look, Vec3(0, 0, -1));
    // 2 tan(30 deg) is about 1.1547, and 1.5 times that is about 1.7321. The tolerance is wider
    // than the default because this value is calculated here independently of the camera's own
    // code.
    expectNear(camera.v, Vec3(0, 2 * std::tan(Pi / 6), 0), 1e-6);
    expectNear(camera.u, Vec3(1.5 * 2 * std::tan(Pi / 6), 0, 0), 1e-6);
}

// The cases cover the ways to set an orientation, and the ways in which an incomplete setting
// leaves the present one untouched.
TEST(SceneLoaderTest, CameraOrientation) {
    struct Case {
        const char* name;
        const char* directives;
        Vec3 look;
        Vec3 up;
    };
    // The quaternion has its axis part first and the scalar last. (0, 0.7071, 0, 0.7071) is then a
    // turn by 90 degrees about y, which takes (0, 0, -1) to (-1, 0, 0) and leaves up alone. Read
    // with the scalar first it would be a half turn that gives the same look but points up to (0,
    // -1, 0), so it is the up column that tells the two apart.
    const Case cases[] = {
        {"default", "camera", Vec3(0, 0, -1), Vec3(0, 1, 0)},
        {"empty body", "camera { }", Vec3(0, 0, -1), Vec3(0, 1, 0)},
        {"quarter turn about y looks along -x",
         "camera { quaternion = (0, 0.7071067811865476, 0, 0.7071067811865476); }", Vec3(-1, 0, 0),
         Vec3(0, 1, 0)},
        {"view and up", "camera { viewdir = (1, 0, 0); updir = (0, 0, 5); }", Vec3(1, 0, 0),
         Vec3(0, 0, 1)},
        {"viewdir alone is ignored", "camera { viewdir = (1, 0, 0); }", Vec3(0, 0, -1),
         Vec3(0, 1, 0)},
        {"updir alone is ignored", "camera { updir = (1, 0, 0); }", Vec3(0, 0, -1), Vec3(0, 1, 0)},
        {"a later camera directive keeps the earlier orientation",
         "camera { viewdir = (1, 0, 0); updir = (0, 0, 1); } camera { position = (1, 1, 1); }",
         Vec3(1, 0, 0), Vec3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = load(c.directives);
        ASSERT_TRUE(scene);
        const Camera& camera = scene->getCamera();
        expectNear(camera.look, c.look, 1e-12);
        // The vector is normalised first because its length follows the field of view, and only
        // its direction is under test here.
        expectNear(normalize(camera.v), c.up, 1e-12);
    }
}

// The second directive names only fov, so position and aspect ratio have to survive from the
// first. A camera directive changes the fields it names and does not start from the defaults
// again.
TEST(SceneLoaderTest, CameraDirectivesAccumulate) {
    std::unique_ptr<Scene> scene =
        load("camera { position = (1, 1, 1); aspectratio = 2; }\ncamera { fov = 90; }");
    ASSERT_TRUE(scene);
    const Camera& camera = scene->getCamera();
    EXPECT_EQ(camera.eye, Vec3(1, 1, 1));
    EXPECT_EQ(camera.getAspectRatio(), 2.0);
    // With fov 90 the half angle is 45 degrees, whose tangent is 1, which gives 2. The aspect
    // ratio of 2 from the earlier directive doubles that to the 4 in the next check.
    expectNear(camera.v, Vec3(0, 2, 0), 1e-6);
    expectNear(camera.u, Vec3(4, 0, 0), 1e-6);
}

TEST(SceneLoaderTest, WorldBounds) {
    // The bounds are a compact way to test the matrices: a wrong order of nesting, swapped rows
    // and columns or a wrong direction of rotation each move the box somewhere else.
    struct Case {
        const char* name;
        std::string directive;
        Vec3 min;
        Vec3 max;
    };
    // The square has no thickness of its own, and its bounds are widened by this amount on both
    // sides of z = 0. That row scales z by 1, so the margin arrives in world space unchanged.
    const double e = SurfaceEpsilon;
    // Half the height of a cube of half size 2 after a turn by 0.5 radians about x, roughly 2.714.
    // The bounds of the turned sphere come from turning the corners of its box, so they are wider
    // than the 2 that the sphere itself would need.
    const double r = 2 * (std::cos(0.5) + std::sin(0.5));
    // Angles are in radians, and the axis need not have unit length. In the row with axis (0, 0,
    // 2) the sphere is first moved to (3, 0, 0), and the quarter turn then brings its centre to
    // (0, 3, 0), so y runs from 2 to 4. The shear row computes x + y from coordinates between -0.5
    // and 0.5, which stretches x to the range from -1 to 1 and leaves y as it was.
    const Case cases[] = {
        {"translate moves the unit sphere", "translate (1, 2, 3, sphere { material = { }; })",
         Vec3(0, 1, 2), Vec3(2, 3, 4)},
        {"uniform scale", "scale (2, box { material = { }; })", Vec3(-1, -1, -1), Vec3(1, 1, 1)},
        {"three-factor scale", "scale (1, 2, 3, box { material = { }; })", Vec3(-0.5, -1, -1.5),
         Vec3(0.5, 1, 1.5)},
        {"quarter turn about z takes x to y",
         "rotate (0, 0, 2, 1.5707963267948966, translate (3, 0, 0, sphere { material = { }; }))",
         Vec3(-1, 2, -1), Vec3(1, 4, 1)},
        {"quarter turn of a stretched box",
         "rotate (0, 0, 1, 1.5707963267948966, scale (4, 1, 1, box { material = { }; }))",
         Vec3(-0.5, -2, -0.5), Vec3(0.5, 2, 0.5)},
        {"transform rows as written",
         "transform ((1,0,0,5), (0,1,0,0), (0,0,1,0), (0,0,0,1), box { material = { }; })",
         Vec3(4.5, -0.5, -0.5), Vec3(5.5, 0.5, 0.5)},
        {"transform with a shear",
         "transform ((1,1,0,0), (0,1,0,0), (0,0,1,0), (0,0,0,1), box { material = { }; })",
         Vec3(-1, -0.5, -0.5), Vec3(1, 0.5, 0.5)},
        {"translate around scale scales about the object's origin",
         "translate (0, 0, -5, scale (2, sphere { material = { }; }))", Vec3(-2, -2, -7),
         Vec3(2, 2, -3)},
        {"scale around translate scales the offset",
         "scale (2, translate (1, 0, 0, sphere { material = { }; }))", Vec3(0, -2, -2),
         Vec3(4, 2, 2)},
        {"nesting applies inside out",
         "translate (0, 0, -5, rotate (1, 0, 0, 0.5, scale (2, sphere { material = { }; })))",
         Vec3(-2, -r, -5 - r), Vec3(2, r, -5 + r)},
        {"square lies in z = 0", "scale (4, 4, 1, square { material = { }; })", Vec3(-2, -2, -e),
         Vec3(2, 2, e)},
        {"cylinder stands on z = 0", "cylinder { material = { }; }", Vec3(-1, -1, 0),
         Vec3(1, 1, 1)},
        {"cone with its own size",
         "cone { material = { }; height = 2; bottom_radius = 0.5; top_radius = 1.5; }",
         Vec3(-1.5, -1.5, 0), Vec3(1.5, 1.5, 2)},
        {"mesh face under a transform",
         "translate (1, 1, 1, trimesh { points = ((0,0,0), (1,0,0), (0,1,0)); faces = ((0,1,2)); "
         "})",
         Vec3(1, 1, 1), Vec3(2, 2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = load(c.directive);
        ASSERT_TRUE(scene);
        // Guards the access to the first object below, which would be undefined on an empty list.
        ASSERT_FALSE(scene->objects.empty());
        // For the mesh row the first object is its face, not the mesh, because faces are added
        // before the mesh they belong to.
        const Bounds& b = scene->objects[0]->worldBounds();
        expectNear(b.min, c.min);
        expectNear(b.max, c.max);
    }
}

// Nodes are compared by address, since the question is how the tree is built and not which
// matrices it holds.
TEST(SceneLoaderTest, TransformNodes) {
    std::unique_ptr<Scene> scene = load(R"(
        sphere { material = { }; }
        translate (1, 0, 0, sphere { material = { }; })
        translate (1, 0, 0, sphere { material = { }; })
        translate (0, 1, 0, scale (2, box { material = { }; })))");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->objects.size(), 4u);
    Transform* root = scene->getTransformRoot();
    // An object outside any transform hangs directly on the root, with no identity node in
    // between.
    EXPECT_EQ(scene->objects[0]->transform, root);
    // Both directives are written exactly alike. Sharing one node would give the same picture, but
    // the loader makes one for each of them.
    const Transform* first = scene->objects[1]->transform;
    const Transform* second = scene->objects[2]->transform;
    EXPECT_NE(first, second) << "every directive makes its own node";
    EXPECT_EQ(first->parent, root);
    EXPECT_EQ(second->parent, root);
    const Transform* scaled = scene->objects[3]->transform;
    // The box belongs to the innermost directive, the scale. Its parent is the translate around
    // it, and only that one hangs on the root. The check for null comes first because the next
    // line goes through this pointer.
    ASSERT_NE(scaled->parent, nullptr);
    EXPECT_EQ(scaled->parent->parent, root);
    // The three top-level translates are the children. The scale node sits one level lower, and
    // the bare sphere adds none.
    EXPECT_EQ(root->children.size(), 3u);
}

TEST(SceneLoaderTest, DeepTransformChain) {
    // Each translate adds two levels to the value tree, so 400 of them stay below the
    // parser's nesting limit while the loader recurses 400 times.
    std::string text = "sphere { material = { }; }";
    // The text grows from the inside out: each round wraps the previous text as the last element
    // of a new translate, so the sphere ends up 400 levels deep.
    for (int i = 0; i < 400; ++i) {
        text = "translate (0, 0, 1, " + text + ")";
    }
    std::unique_ptr<Scene> scene = load(text);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->objects.size(), 1u);
    // 400 steps of 1 along z put the centre at 400, and the radius of 1 gives 399 and 401. If a
    // level were lost or applied twice, the result would be off by at least 1, far beyond the
    // tolerance.
    expectNear(scene->objects[0]->worldBounds().min, Vec3(-1, -1, 399));
    expectNear(scene->objects[0]->worldBounds().max, Vec3(1, 1, 401));
}

TEST(SceneLoaderTest, ConeAndCylinderFields) {
    struct Case {
        const char* name;
        const char* directive;
        double height;
        double bottomRadius;
        double topRadius;
        bool capped;
    };
    // A cone left to its defaults has height 1, bottom radius 1, top radius 0 and caps. The last
    // two rows show that the loader takes a height of zero or below as written and does not reject
    // or correct it.
    const Case cases[] = {
        {"cone defaults", "cone { material = { }; }", 1, 1, 0, true},
        {"open cone", "cone { material = { }; capped = false; }", 1, 1, 0, false},
        {"explicitly capped", "cone { material = { }; capped = true; }", 1, 1, 0, true},
        {"every field",
         "cone { material = { }; height = 2.5; bottom_radius = 0.5; top_radius = 0.25; }", 2.5, 0.5,
         0.25, true},
        {"flat cone loads", "cone { material = { }; height = 0; }", 0, 1, 0, true},
        {"upside-down cone loads", "cone { material = { }; height = -1; }", -1, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = load(c.directive);
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->objects.size(), 1u);
        const auto* cone = dynamic_cast<const Cone*>(scene->objects[0].get());
        ASSERT_NE(cone, nullptr);
        EXPECT_EQ(cone->height, c.height);
        EXPECT_EQ(cone->bottomRadius, c.bottomRadius);
        EXPECT_EQ(cone->topRadius, c.topRadius);
        EXPECT_EQ(cone->capped, c.capped);
    }

    // The field capped is not read for a cylinder, not even to check its type. The value 7 loads
    // without complaint here, while a number in the same field of a cone is a type error.
    for (const char* body : {"{ material = { }; }", "{ material = { }; capped = false; }",
                             "{ material = { }; capped = 7; }"}) {
        SCOPED_TRACE(body);
        std::unique_ptr<Scene> scene = load(std::string("cylinder ") + body);
        ASSERT_TRUE(scene);
        // at() throws when the list is empty, which the test framework reports as a failure, where
        // operator[] would be undefined.
        const auto* cylinder = dynamic_cast<const Cylinder*>(scene->objects.at(0).get());
        ASSERT_NE(cylinder, nullptr);
        EXPECT_TRUE(cylinder->capped) << "a cylinder is always capped";
    }
}

// Copies the three corner indices of each face into plain vectors, in the order of the mesh's own
// face list, so that whole meshes can be compared with a literal. Three are enough because
// polygons have been split into triangles by then.
std::vector<std::vector<int>> faceIndices(const Trimesh& mesh) {
    std::vector<std::vector<int>> faces;
    for (const TrimeshFace* f : mesh.faces) {
        faces.push_back({f->vertexIndex[0], f->vertexIndex[1], f->vertexIndex[2]});
    }
    return faces;
}

TEST(SceneLoaderTest, MeshFaces) {
    using Faces = std::vector<std::vector<int>>;
    struct Case {
        const char* name;
        std::string directive;
        Faces faces;
    };
    // Five corners, enough to show that a face need not start at vertex 0 and that a fan can have
    // more than two triangles.
    const std::string pentagon =
        "points = ((0,0,0), (1,0,0), (1.3,1,0), (0.5,1.6,0), (-0.3,1,0)); ";
    // A polygon of n corners becomes n - 2 triangles that all share its first listed index. (2, 3,
    // 4, 0, 1) gives {2, 3, 4}, {2, 4, 0} and {2, 0, 1}. Indices lose their fraction before the
    // range check: -0.5 and -0.99 become 0 and are valid, and 3.99 becomes 3, the last vertex of
    // four. The resulting {3, 0, 0} repeats a vertex and is still accepted.
    const Case cases[] = {
        {"triangle", quadMesh("trimesh", "((0, 1, 2))"), {{0, 1, 2}}},
        {"polymesh quad is a fan", quadMesh("polymesh", "((0, 1, 2, 3))"), {{0, 1, 2}, {0, 2, 3}}},
        {"trimesh quad is the same fan",
         quadMesh("trimesh", "((0, 1, 2, 3))"),
         {{0, 1, 2}, {0, 2, 3}}},
        {"pentagon fans from its first index",
         "polymesh { " + pentagon + "faces = ((2, 3, 4, 0, 1)); }",
         {{2, 3, 4}, {2, 4, 0}, {2, 0, 1}}},
        {"faces in file order",
         quadMesh("trimesh", "((0, 1, 2), (3, 2, 1))"),
         {{0, 1, 2}, {3, 2, 1}}},
        {"indices truncate toward zero", quadMesh("trimesh", "((-0.5, 1.9, 2.7))"), {{0, 1, 2}}},
        {"index just below the count", quadMesh("trimesh", "((3.99, -0.99, 0))"), {{3, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = load(c.directive);
        ASSERT_TRUE(scene);
        // Every triangle is an object of the scene as well, and the mesh itself adds one more.
        ASSERT_EQ(scene->objects.size(), c.faces.size() + 1);
        const auto* mesh = dynamic_cast<const Trimesh*>(scene->objects.back().get());
        ASSERT_NE(mesh, nullptr) << "the mesh follows its faces";
        EXPECT_EQ(faceIndices(*mesh), c.faces);
        for (size_t i = 0; i < c.faces.size(); ++i) {
            // The addresses must agree: the mesh points to the very objects in the scene's list,
            // in the same order, and not to copies of them.
            EXPECT_EQ(scene->objects[i].get(), mesh->faces[i]) << "face " << i;
        }
    }
}

// A mesh of thousands of faces, triangles and quads by turns, after a sphere: its faces are
// made at once, and come out as one by one, in order, behind the sphere, under the mesh's
// node; a bad index late in the list is reported as for a small mesh.
TEST(SceneLoaderTest, LargeMeshFaces) {
    std::string points;
    // The points differ in x, and y is the square of the number modulo 5. Vertex 7, for example,
    // has 49 % 5 = 4 and lies at (7, 4, 0).
    for (int v = 0; v < 17; ++v) {
        points += std::string(v ? ", " : "") + "(" + std::to_string(v) + ", " +
                  std::to_string(v * v % 5) + ", 0)";
    }
    std::string faces;
    std::vector<std::vector<int>> expected;
    // One face in three is a quad and gives two triangles, so 30000 faces become 40000 expected
    // entries. A mix of sizes means that the place of a face in the result cannot be had from its
    // number alone; it depends on how many quads came before.
    for (int k = 0; k < 30000; ++k) {
        // The offsets 0, 1, 3 and 7 stay distinct modulo 17, so no face repeats a vertex. For k =
        // 15 the quad is (15, 16, 1, 5), which is expected as {15, 16, 1} and {15, 1, 5}.
        const int a = k % 17, b = (k + 1) % 17, c = (k + 3) % 17, d = (k + 7) % 17;
        faces += std::string(k ? ", " : "") + "(" + std::to_string(a) + ", " + std::to_string(b) +
                 ", " + std::to_string(c);
        expected.push_back({a, b, c});
        // The second triangle of the fan starts again at the first corner and must follow its
        // sibling directly in the expected list.
        if (k % 3 == 0) {
            faces += ", " + std::to_string(d);
            expected.push_back({a, c, d});
        }
        faces += ")";
    }
    const std::string mesh = "trimesh { points = (" + points + "); faces = (" + faces + "); }";
    std::unique_ptr<Scene> scene =
        load("sphere { material = { diffuse = (1, 0, 0); }; } translate (1, 2, 3, " + mesh + ")");
    ASSERT_TRUE(scene);
    // The two extra objects are the sphere in front and the mesh itself at the end.
    ASSERT_EQ(scene->objects.size(), expected.size() + 2);
    const auto* trimesh = dynamic_cast<const Trimesh*>(scene->objects.back().get());
    ASSERT_NE(trimesh, nullptr);
    // Written as a plain truth check so that a mismatch is reported without printing the contents
    // of the lists.
    EXPECT_TRUE(faceIndices(*trimesh) == expected);
    // The index is shifted by one to skip the sphere. ASSERT ends the test at the first wrong face
    // instead of reporting thousands of failures that follow from the same slip.
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(scene->objects[i + 1].get(), trimesh->faces[i]) << "face " << i;
        ASSERT_EQ(trimesh->faces[i]->transform, trimesh->transform) << "face " << i;
    }
    // Vertices run from 0 to 16, so 17 is one too far. It is the fourth corner, which only the
    // second triangle of that quad uses, and a good face follows it, so neither the first three
    // corners nor the last face give the error away.
    const std::string bad =
        "trimesh { points = (" + points + "); faces = (" + faces + ", (0, 1, 2, 17), (0, 1, 2)); }";
    EXPECT_EQ(loadError(Header + bad), "Bad face in trimesh.");
    // The same long list, now with a face of two corners behind the 30000 good ones. The trailing
    // underscore is there because short is a keyword.
    const std::string short_ =
        "trimesh { points = (" + points + "); faces = (" + faces + ", (0, 1), (0, 1, 2)); }";
    EXPECT_EQ(loadError(Header + short_), "Faces must have at least 3 vertices.");
}

TEST(SceneLoaderTest, MeshMaterials) {
    std::unique_ptr<Scene> scene = load(R"(
        material { name = red; diffuse = (1, 0, 0); }
        material { name = "blue"; diffuse = (0, 0, 1); }
        trimesh { points = ((0, 0, 0), (1, 0, 0), (0, 1, 0)); faces = ((0, 1, 2)); }
        polymesh { points = ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)); faces = ((0, 1, 2, 3));
                   material = red;
                   materials = (red, { diffuse = (0, 1, 0); }, "blue", blue); })");
    ASSERT_TRUE(scene);
    // The order is the triangle, its mesh, the two halves of the quad, and the second mesh, which
    // puts the meshes at 1 and 4.
    ASSERT_EQ(scene->objects.size(), 5u);

    const auto* plain = dynamic_cast<const Trimesh*>(scene->objects[1].get());
    ASSERT_NE(plain, nullptr);
    {
        SCOPED_TRACE("a mesh without material is black");
        expectSameMaterial(*plain->material, Material());
        expectSameMaterial(materialOf(scene->objects[0].get()), Material());
        // Without a materials field the list per vertex stays empty and is not filled with copies
        // of the mesh's material.
        EXPECT_TRUE(plain->materials.empty());
    }

    const auto* coloured = dynamic_cast<const Trimesh*>(scene->objects[4].get());
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(coloured->material->diffuse, Vec3(1, 0, 0));
    ASSERT_EQ(coloured->faces.size(), 2u);
    // Both halves of the quad take the material of the mesh, whatever is listed for the vertices.
    const Material& first = materialOf(coloured->faces[0]);
    const Material& second = materialOf(coloured->faces[1]);
    EXPECT_EQ(first.diffuse, Vec3(1, 0, 0));
    EXPECT_EQ(second.diffuse, Vec3(1, 0, 0));

    // One entry for each of the four points, in file order. Together they cover the ways to give a
    // material: a bare name, an inline body, a quoted name, and a bare name for a material that
    // was bound with a quoted one.
    ASSERT_EQ(coloured->materials.size(), 4u);
    EXPECT_EQ(coloured->materials[0]->diffuse, Vec3(1, 0, 0));
    EXPECT_EQ(coloured->materials[1]->diffuse, Vec3(0, 1, 0));
    EXPECT_EQ(coloured->materials[2]->diffuse, Vec3(0, 0, 1));
    EXPECT_EQ(coloured->materials[3]->diffuse, Vec3(0, 0, 1));
}

TEST(SceneLoaderTest, MeshNormals) {
    struct Case {
        const char* name;
        const char* extra;
        std::vector<Vec3> normals;
    };
    // For the first triangle of the quad the edges (1, 0, 0) and (1, 1, 0) have the cross product
    // (0, 0, 1), and the second triangle faces the same way, so all four vertices get that normal.
    // Listed normals are kept as they are, even (0, 0, 2) with its length of 2. An explicit false
    // for gennormals acts like leaving the field out.
    const Case cases[] = {
        {"no normals", "", {}},
        {"gennormals false", "gennormals = false;", {}},
        {"gennormals of a flat counter-clockwise quad",
         "gennormals = true;",
         {Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0, 0, 1), Vec3(0, 0, 1)}},
        {"listed normals are kept unnormalised",
         "normals = ((0,0,2), (0,1,0), (1,0,0), (0,0,1));",
         {Vec3(0, 0, 2), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Scene> scene = load(quadMesh("polymesh", "((0, 1, 2, 3))", c.extra));
        ASSERT_TRUE(scene);
        const auto* mesh = dynamic_cast<const Trimesh*>(scene->objects.back().get());
        ASSERT_NE(mesh, nullptr);
        // The sizes must agree before the loop, which indexes both lists by the expected count.
        ASSERT_EQ(mesh->normals.size(), c.normals.size());
        for (size_t i = 0; i < c.normals.size(); ++i) {
            expectNear(mesh->normals[i], c.normals[i]);
        }
    }
}

TEST(SceneLoaderTest, MeshTransform) {
    std::unique_ptr<Scene> scene =
        load("translate (0, 0, -2, " + quadMesh("polymesh", "((0, 1, 2, 3))") + ")");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->objects.size(), 3u);
    // The mesh is the last of the three objects. Its node serves as the reference: both faces must
    // point to the same one, so the whole mesh moves together.
    const Transform* node = scene->objects[2]->transform;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent, scene->getTransformRoot());
    EXPECT_EQ(scene->objects[0]->transform, node);
    EXPECT_EQ(scene->objects[1]->transform, node);
    // The first face has the corners (0, 0), (1, 0) and (1, 1), which already span the unit
    // square. Both z values are -2 because, unlike the square primitive, a face has no margin
    // added to its bounds.
    expectNear(scene->objects[0]->worldBounds().min, Vec3(0, 0, -2));
    expectNear(scene->objects[0]->worldBounds().max, Vec3(1, 1, -2));
}

// A description of everything the loader decides, for comparing two loads.
std::string describe(const Scene& scene) {
    std::ostringstream out;
    // Seventeen significant digits are enough to tell any two different doubles apart, so equal
    // text means equal values and no tolerance can hide a small difference.
    out.precision(17);
    auto vec = [&out](const Vec3& v) { out << '(' << v.x << ' ' << v.y << ' ' << v.z << ") "; };
    const Camera& camera = scene.getCamera();
    out << "camera ";
    vec(camera.eye);
    vec(camera.look);
    vec(camera.u);
    vec(camera.v);
    out << camera.getAspectRatio() << '\n';
    for (const auto& light : scene.lights) {
        out << "light ";
        vec(light->color);
        // The two kinds of light keep their geometry in different fields, so the cast decides
        // which one is printed after the colour they have in common.
        if (const auto* p = dynamic_cast<const PointLight*>(light.get())) {
            vec(p->position);
        } else if (const auto* d = dynamic_cast<const DirectionalLight*>(light.get())) {
            vec(d->direction);
        }
        out << '\n';
    }
    for (const auto& object : scene.objects) {
        // typeid yields the type of the actual shape only for a reference to a polymorphic object;
        // applied to the pointer it would name the pointer type. The spelling of the name depends
        // on the compiler, which does no harm when both texts come from the same program.
        const Geometry& geometry = *object;
        out << typeid(geometry).name() << ' ';
        vec(object->worldBounds().min);
        vec(object->worldBounds().max);
        // The cast gives null for an object that is not a SceneObject, and its line then ends
        // after the bounds.
        if (const auto* o = dynamic_cast<const SceneObject*>(object.get())) {
            const Material& m = o->getMaterial();
            vec(m.diffuse);
            vec(m.specular);
            vec(m.reflective);
            out << m.index << ' ';
        }
        out << '\n';
    }
    return out.str();
}

TEST(SceneLoaderTest, WindowsLineEnds) {
    // The text starts right after the opening bracket because the header must come first. Line
    // ends are placed where a stray carriage return could stick to something: behind numbers,
    // behind the words red and false, at the end of a line comment, and inside a quoted name. That
    // name is broken in the definition and in its use, so the two match in either form of the
    // text.
    const std::string unix = R"(ORV-raytracer
1.0
// CR/LF must end comments, words and numbers just like a newline
/* a block comment
   over two lines */
camera {
    position = (0, 1, 5
    );
    viewdir = (0, 0, -1);
    updir = (0, 1, 0);
    fov = 50
}
material {
    name = "glass
pane";
    diffuse = (0.1, 0.2, 0.3); index = 1.5
}
material { name = red; diffuse = (1, 0, 0) }
point_light { position = (1, 2, 3); color = (1, 1, 1) }
translate (1, 2, 3,
    sphere { material = red
    })
scale (2,
    box { material = "glass
pane"; })
polymesh { points = ((0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)); faces = ((0, 1, 2, 3)
); material = red
}
cone { material = red; capped = false
}
)";
    std::string windows;
    // Puts a carriage return in front of every newline and leaves all else alone, so the two texts
    // differ in nothing but their line ends.
    for (char c : unix) {
        if (c == '\n') {
            windows += '\r';
        }
        windows += c;
    }
    std::istringstream unixIn(unix), windowsIn(windows);
    std::unique_ptr<Scene> fromUnix, fromWindows;
    // FAIL can be used here, unlike in the helper load, because a test body returns nothing. It
    // also ends the test before the scenes are dereferenced below.
    try {
        fromUnix = parseScene(unixIn);
        fromWindows = parseScene(windowsIn);
    } catch (const ParseError& e) {
        FAIL() << e.getMessage();
    }
    // The sphere, the box, two triangles from the quad, the mesh and the cone. The count makes
    // sure that the comparison below is not between two scenes that both lost something.
    ASSERT_EQ(fromUnix->objects.size(), 6u);
    EXPECT_EQ(describe(*fromWindows), describe(*fromUnix));
    // The description does not contain the caps, so they are checked here. In the text false is
    // followed directly by the line end, and it must still be read as a boolean when a carriage
    // return comes first.
    const auto* cone = dynamic_cast<const Cone*>(fromWindows->objects.back().get());
    ASSERT_NE(cone, nullptr);
    EXPECT_FALSE(cone->capped);
}

}  // namespace
