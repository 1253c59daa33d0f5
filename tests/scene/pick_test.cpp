// Tests of the pick query: the line for every kind of object, through both searches, with the
// places of the directives and materials in the scene file.
#include "scene/pick.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "parser/scene_loader.h"
#include "scene/accel/build_hit_search.h"

namespace {

// The camera looks down -z from (0, 0, 5); on a 10 x 10 picture pixel (5, 4) is the ray
// straight down the middle, a pixel to the side aims a tenth of the plane's width off it
// (0.2679 at distance 5), and pixel (0, 0) aims past everything to the top left. A mesh face's
// t is kept in single precision.
const std::string Head =
    "ORV-raytracer 1.0\n"
    "camera { position = (0, 0, 5); viewdir = (0, 0, -1); updir = (0, 1, 0); fov = 30; }\n"
    "material { name = red; diffuse = (1, 0, 0); }\n";

std::unique_ptr<Scene> prepared(const std::string& directives) {
    std::istringstream in(Head + directives);
    std::unique_ptr<Scene> scene = parseScene(in);
    scene->prepareScene(accel::buildHitSearch);
    return scene;
}

TEST(PickTest, LineForEveryShape) {
    struct Case {
        const char* directives;
        int x, y;
        const char* line;
    };
    const Case cases[] = {
        {"sphere { material = red; }\n", 5, 4,
         "scene.ray:4:1: sphere at pixel (5, 4): material red, distance 4, point (0, 0, 1), "
         "normal (0, 0, 1)"},
        // Under a transform the directive is the shape's own word; a quoted name is a name.
        {"translate (0, 0, -1,\n  box { material = \"red\"; })\n", 5, 4,
         "scene.ray:5:3: box at pixel (5, 4): material red, distance 5.5, point (0, 0, -0.5), "
         "normal (0, 0, 1)"},
        // An inline material is named by where its definition is.
        {"square { material = { diffuse = (0, 1, 0); }; }\n", 5, 4,
         "scene.ray:4:1: square at pixel (5, 4): material 4:21, distance 5, point (0, 0, 0), "
         "normal (0, 0, 1)"},
        {"rotate (1, 0, 0, 1.5707963267948966, cylinder { material = red; })\n", 5, 4,
         "scene.ray:4:38: cylinder at pixel (5, 4): material red, distance 4, "
         "point (0, 0, 1), normal (0, 6.123e-17, 1)"},
        {"  scale (2, cone { material = red; top_radius = 0.5; })\n", 5, 4,
         "scene.ray:4:13: cone at pixel (5, 4): material red, distance 3, point (0, 0, 2), "
         "normal (0, 0, 1)"},
        // Faces count from 0 in the order the mesh makes them; the second face of the first
        // polygon of a polymesh is its second triangle.
        {"trimesh { points = ((-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0));\n"
         "  faces = ((0, 1, 2), (0, 2, 3)); material = red; }\n",
         4, 4,
         "scene.ray:4:1: trimesh, face 1 at pixel (4, 4): material red, distance 5.007, "
         "point (-0.2679, 0, 3.765e-08), normal (0, 0, 1)"},
        {"material { name = blue; diffuse = (0, 0, 1); }\n"
         "polymesh { material = blue; points = ((-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0));"
         " faces = ((0, 1, 2, 3)); }\n",
         6, 4,
         "scene.ray:5:1: polymesh, face 0 at pixel (6, 4): material blue, distance 5.007, "
         "point (0.2679, 0, 3.765e-08), normal (0, 0, 1)"},
        {"trimesh { points = ((-1, -1, 0), (1, -1, 0), (1, 1, 0)); faces = ((0, 1, 2)); }\n", 6, 5,
         "scene.ray:4:1: trimesh, face 0 at pixel (6, 5): material default, distance 5.014, "
         "point (0.2679, -0.2679, -1.758e-07), normal (0, 0, 1)"},
        {"sphere { material = red; }\n", 0, 0, "pixel (0, 0): no object"},
        {"", 5, 4, "pixel (5, 4): no object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directives);
        std::unique_ptr<Scene> scene = prepared(c.directives);
        for (PickSearch search : {PickSearch::Hierarchy, PickSearch::Loop}) {
            const Pick pick = pickPixel(*scene, c.x, c.y, 10, 10, search);
            EXPECT_EQ(pickLine("scene.ray", pick), c.line);
        }
    }
}

TEST(PickTest, NearestOfSeveralAndPlacesAfterLongLines) {
    // The nearer sphere wins; places count lines and bytes through a file of many directives,
    // read on several threads in small pieces.
    std::string directives;
    for (int i = 0; i < 400; ++i) {
        directives += "translate (" + std::to_string(i % 20 * 3 + 100) + ", 0, 0, sphere { " +
                      "material = red; })\n";
    }
    directives += "translate (0, 0, -3, sphere { material = red; })\n";
    directives += "// a comment line\n\ttranslate (0, 0, 2, sphere { material = { }; })\n";
    ReadingCuts cuts;
    cuts.pieceBytes = 512;
    cuts.minRun = 8;
    std::unique_ptr<Scene> scene = parseSceneText(Head + directives, 4, cuts);
    scene->prepareScene(accel::buildHitSearch);
    for (PickSearch search : {PickSearch::Hierarchy, PickSearch::Loop}) {
        const Pick pick = pickPixel(*scene, 5, 4, 10, 10, search);
        EXPECT_EQ(pickLine("s.ray", pick),
                  "s.ray:406:22: sphere at pixel (5, 4): material 406:42, distance 2, "
                  "point (0, 0, 3), normal (0, 0, 1)");
    }
    const SourceOrigin* first = scene->objects.front()->sourceOrigin();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->place.line, 4u);
    EXPECT_EQ(first->place.column, 23u);
}

TEST(PickTest, MeshesBetweenPrimitivesKeepEveryPlace) {
    // Each object's place, with a mesh's faces (which stand before the mesh in the scene's list)
    // between primitives.
    std::unique_ptr<Scene> scene = prepared(
        "sphere { material = red; }\n"
        "trimesh { points = ((0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0));\n"
        "          faces = ((0, 1, 2), (1, 3, 2)); }\n"
        " box { material = { }; }\n");
    std::vector<std::string> places;
    for (const auto& object : scene->objects) {
        const SourceOrigin* origin = object->sourceOrigin();
        ASSERT_NE(origin, nullptr);
        places.push_back(std::string(origin->keyword) + " " + std::to_string(origin->place.line) +
                         ":" + std::to_string(origin->place.column));
    }
    const std::vector<std::string> expected = {"sphere 4:1", "trimesh 5:1", "trimesh 5:1",
                                               "trimesh 5:1", "box 7:2"};
    EXPECT_EQ(places, expected);
    const SourceOrigin* box = scene->objects.back()->sourceOrigin();
    EXPECT_EQ(box->materialPlace.line, 7u);
    EXPECT_EQ(box->materialPlace.column, 19u);
    EXPECT_EQ(box->materialName, nullptr);
}

}  // namespace
