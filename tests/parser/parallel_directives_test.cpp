// Reading a scene text in pieces on several threads gives what reading it on one gives: the
// same objects, transforms, lights and camera in the same order, or the same first error at
// the same place.
#include "parser/parallel_directives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "parser/parse_error.h"

namespace {

// Opens each text the tests build. Its length is also the offset at which outcome starts reading
// directives.
const std::string Header = "ORV-raytracer 1.0\n";

// Writes hexadecimal floating point, which keeps each bit of a double, so values that differ only
// in the last bit give different texts, and 0 differs from -0. Three numbers with their spaces
// take at most 75 characters, so 96 bytes hold them.
void putVec(std::ostringstream& out, const Vec3& v) {
    char text[96];
    std::snprintf(text, sizeof text, " %a %a %a", v.x, v.y, v.z);
    out << text;
}

// Climbs from an object's own transform to the root through the parent pointers, so the text holds
// the whole chain and not just the nearest matrix. A null node writes nothing.
void putTransform(std::ostringstream& out, const Transform* node) {
    for (; node != nullptr; node = node->parent) {
        out << " [";
        for (const Vec4& row : node->matrix.row) {
            putVec(out, Vec3(row.x, row.y, row.z));
            // putVec takes three numbers, so the fourth one of the row goes into a second call,
            // padded with zeros.
            putVec(out, Vec3(row.w, 0, 0));
        }
        out << "]";
    }
}

// Writes a node before its children, so both the shape of the tree and the order of siblings show
// in the text. The matrices are left to putTransform, which writes those above an object.
void putTree(std::ostringstream& out, const Transform& node, int depth) {
    out << "node " << depth << " children " << node.children.size() << "\n";
    for (const auto& child : node.children) {
        // A child must point back to the very node that holds it. A link to another node, even one
        // with an equal matrix, adds a line to the text.
        if (child->parent != &node) {
            out << "wrong parent\n";
        }
        putTree(out, *child, depth + 1);
    }
}

// Everything of the scene the reading decides, bit for bit, in order.
std::string describe(const Scene& scene) {
    std::ostringstream out;
    for (const auto& object : scene.objects) {
        const Geometry& geometry = *object;
        // On a reference to a polymorphic object typeid gives the type of the object itself, so
        // different primitives stay apart although all are seen here as Geometry.
        out << typeid(geometry).name();
        putTransform(out, object->transform);
        if (const auto* withMaterial = dynamic_cast<const MaterialSceneObject*>(object.get())) {
            const Material& m = withMaterial->getMaterial();
            // The values are written and not the material's name, so an object that got the wrong
            // one of two materials with the same name is told apart by its colours.
            for (const Vec3* v : {&m.emissive, &m.ambient, &m.specular, &m.diffuse, &m.reflective,
                                  &m.transmissive}) {
                putVec(out, *v);
            }
            putVec(out, Vec3(m.shininess, m.index, 0));
        }
        out << "\n";
    }
    putTree(out, scene.rootTransform, 0);
    for (const auto& light : scene.lights) {
        const Light& lamp = *light;
        out << typeid(lamp).name();
        putVec(out, light->color);
        out << "\n";
    }
    const Camera& camera = scene.getCamera();
    putVec(out, camera.eye);
    putVec(out, camera.look);
    putVec(out, camera.u);
    putVec(out, camera.v);
    return out.str();
}

// The first line in which two descriptions differ, or "" when they are the same.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string u, v;
    for (int line = 1;; ++line) {
        // Both streams are read before either result is tested, so the two texts stay on the same
        // line number.
        const bool moreX = static_cast<bool>(std::getline(x, u));
        const bool moreY = static_cast<bool>(std::getline(y, v));
        if (!moreX && !moreY) {
            return "";
        }
        // A text that ends sooner differs at the first line it lacks.
        if (!moreX || !moreY || u != v) {
            return "line " + std::to_string(line) + ":\n  " + u + "\n  " + v;
        }
    }
}

// The scene a text gives, or its error with the offset it is reported at.
std::string outcome(const std::string& text, int threads, const ReadingCuts& cuts) {
    Scene scene;
    MaterialTable materials;
    try {
        readDirectives(text, Header.size(), &scene, materials, threads, cuts);
    } catch (const ParseError& e) {
        return "error at " + std::to_string(e.sourceOffset()) + ": " + e.getMessage();
    }
    return describe(scene);
}

// Lays spheres out in rows of 17: number 20 goes to (20 % 17, 20 / 17), that is (3, 1). No two
// numbers share a place, so spheres in the wrong order are noticed.
std::string sphereAt(int i, const char* material = "red") {
    return "translate (" + std::to_string(i % 17) + ", " + std::to_string(i / 17) +
           ", 0.5, scale (0.4, sphere { material = " + material + "; }))\n";
}

// Materials, a camera and lights, then many primitives under transforms, with the given text
// put before primitive number at.
std::string sceneWith(const std::string& inserted, int at, int count = 300) {
    std::string text = Header +
                       "camera { position = (0, 5, 20); viewdir = (0, 0, -1); "
                       "updir = (0, 1, 0); }\n"
                       "point_light { position = (1, 9, 3); color = (1, 1, 1); }\n"
                       "material { name = red; diffuse = (0.8, 0.1, 0.1); }\n"
                       "material { name = blue; diffuse = (0.1, 0.1, 0.8); }\n";
    for (int i = 0; i < count; ++i) {
        if (i == at) {
            text += inserted;
        }
        // The number goes into the angle of a box and the diffuse colour of a cylinder, so two
        // that change places are noticed: cylinder 6 has (0.2, 6, 0.3).
        switch (i % 4) {
            case 0:
                text += sphereAt(i);
                break;
            case 1:
                text += "rotate (0, 1, 0, " + std::to_string(i) + ", box { material = blue; })\n";
                break;
            case 2:
                text += "cylinder { material = { diffuse = (0.2, " + std::to_string(i) +
                        ", 0.3); }; }\n";
                break;
            default:
                text += "translate (1, 2, 3, cone { material = red; top_radius = 0.2; })\n";
        }
    }
    return text;
}

struct Case {
    const char* name;
    std::string text;
};

std::vector<Case> cases() {
    const std::string mesh =
        "trimesh { points = ((0, 0, 0), (1, 0, 0), (0, 1, 0)); faces = ((0, 1, 2)); "
        "material = red; }\n";
    // Many texts put something that looks like the start of a directive where none starts: inside
    // a comment, a string or a tuple, or after a word that takes the next line as its value. In
    // the case with two errors the singular scale comes first in the text, so it must be the one
    // reported, even if another thread meets the syntax error sooner.
    return {
        {"primitives only", sceneWith("", -1)},
        {"a mesh among them", sceneWith(mesh, 150)},
        {"a mesh under transforms",
         sceneWith("translate (1, 1, 1, scale (2, " + mesh + "))\n", 75)},
        {"a material redefined midway",
         sceneWith("material { name = red; diffuse = (0, 1, 0); }\n", 145)},
        {"a light and the camera midway",
         sceneWith("directional_light { direction = (0, -1, 0); color = (1, 1, 1); }\n"
                   "camera { position = (1, 2, 3); viewdir = (0, 0, -1); updir = (0, 1, 0); }\n",
                   200)},
        {"a block comment holding directives",
         sceneWith("/* a comment\nsphere { material = red; }\n" + sphereAt(3) + "*/\n", 125)},
        {"a line comment and carriage returns",
         sceneWith("// sphere { material = red; }\r\nsphere { material = blue; }\r\n", 100)},
        {"a directive spread over lines at their starts",
         sceneWith("translate (1,\n2,\n3,\nsphere\n{\nmaterial\n=\nred;\n})\n", 175)},
        {"a string holding a line start",
         sceneWith("sphere { material = red; note = \"x\nsphere\"; }\n", 155)},
        {"a word that joins the next line", sceneWith("sphere\n", 165)},
        {"an unknown directive", sceneWith("teapot { material = red; }\n", 225)},
        {"an unknown material", sceneWith(sphereAt(1, "green"), 205)},
        {"a singular transform", sceneWith("scale (0, sphere { material = red; })\n", 190)},
        {"a syntax error", sceneWith("sphere { material = red }\n", 210)},
        {"a syntax error early", sceneWith("box { material = red;; }\n", 2)},
        {"a syntax error late", sceneWith("translate (1, 2, sphere { material = red; })\n", 299)},
        {"a build error before a syntax error",
         sceneWith("scale (0, sphere { material = red; })\n" + sphereAt(1) + sphereAt(2) +
                       "sphere { material = red \n",
                   50)},
        {"an unterminated comment", sceneWith("/* never closed\n" + sphereAt(1), 250)},
        {"an unterminated tuple at the end", sceneWith("", -1) + "translate (1, 2, 3,\n"},
        {"a lone slash at the end", sceneWith("", -1) + "/"},
        {"a lone slash before a directive", sceneWith("/ sphere { material = red; }\n", 100)},
        {"a slash ending a line",
         sceneWith("box { material = red; }/\nsphere { material = red; }\n", 120)},
        {"nothing after the header", Header},
        {"space and comments only", Header + "\n\n// nothing\n/* none */\n\n"},
    };
}

TEST(ParallelDirectives, ReadsAsOneThreadDoesWhereverTheCutsFall) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The reading on one thread is the reference, so no case has to spell out its expected
        // scene or error.
        const std::string expected = outcome(c.text, 1, ReadingCuts{});
        for (const int threads : {2, 5}) {
            // Pieces of 13 bytes are shorter than a primitive's line, so cuts fall inside words,
            // numbers and comments; 4096 bytes hold many whole lines.
            for (const std::size_t pieceBytes : {13, 97, 700, 4096}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + ", pieces of " +
                             std::to_string(pieceBytes) + " bytes");
                ASSERT_EQ(firstDifference(outcome(c.text, threads, ReadingCuts{pieceBytes, 16}),
                                          expected),
                          "");
            }
        }
    }
}

TEST(ParallelDirectives, BuildsLongRunsOnSeveralThreadsWithTheSameResult) {
    // The runs must really be built apart for the comparison to mean anything: with a run
    // length of one every primitive directive is part of a run.
    const std::string text = sceneWith("material { name = blue; diffuse = (1, 1, 0); }\n", 200);
    const std::string expected = outcome(text, 1, ReadingCuts{});
    EXPECT_EQ(firstDifference(outcome(text, 4, ReadingCuts{512, 1}), expected), "");
    EXPECT_EQ(firstDifference(outcome(text, 4, ReadingCuts{}), expected), "");
    // The spheres before and after the redefinition differ, so its place is seen.
    EXPECT_NE(expected, outcome(sceneWith("", -1), 1, ReadingCuts{}));
}

TEST(ParallelDirectives, ChoosesPiecesForLongTexts) {
    // Long enough for the automatic cut to read in pieces.
    const std::string text = sceneWith("", -1, 3000);
    // Guards the premise of the test: should the generated text shrink to 64 KiB or less, this
    // fails rather than letting the comparison pass on a short text.
    ASSERT_GT(text.size(), std::size_t{64} << 10);
    EXPECT_EQ(firstDifference(outcome(text, 6, ReadingCuts{}), outcome(text, 1, ReadingCuts{})),
              "");
    // The brace stays open, so the word translate of primitive 2500 is read as a key and the
    // parenthesis after it stands where an equals sign is due. The error lies deep in the text,
    // with many good directives before and after it.
    const std::string broken = sceneWith("sphere { material = red; ", 2500, 3000);
    EXPECT_EQ(firstDifference(outcome(broken, 6, ReadingCuts{}), outcome(broken, 1, ReadingCuts{})),
              "");
}

}  // namespace
