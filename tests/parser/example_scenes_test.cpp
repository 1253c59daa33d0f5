// Loads the example scenes and checks what they build, so that a loading regression shows
// without looking at pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "parser/scene_loader.h"
#include "scene/shapes/cone.h"
#include "scene/shapes/sphere.h"
#include "scene/shapes/trimesh.h"
#include "support/assertions.h"
#include "support/printers.h"

namespace {

const double Tolerance = 1e-6;
constexpr double Pi = 3.14159265358979323846;

std::unique_ptr<Scene> loadExample(const std::string& name) {
    const std::string path = std::string(ORV_SOURCE_DIR) + "/examples/" + name;
    testing::internal::CaptureStdout();
    std::unique_ptr<Scene> scene = readSceneFile(path.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "") << name;
    return scene;
}

void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = Tolerance) {
    testing_support::expectNear(expected, actual, tolerance);
}

void expectBounds(const Geometry& object, const Vec3& min, const Vec3& max,
                  double tolerance = Tolerance) {
    expectNear(object.worldBounds().min, min, tolerance);
    expectNear(object.worldBounds().max, max, tolerance);
}

const Material& materialOf(const Geometry& object) {
    return dynamic_cast<const SceneObject&>(object).getMaterial();
}

// The position of the origin of the object's space in the world.
Vec3 centreOf(const Geometry& object) {
    const Mat4& m = object.transform->matrix;
    return Vec3(m.row[0][3], m.row[1][3], m.row[2][3]);
}

size_t countOf(const Scene& scene, bool (*is)(const Geometry*)) {
    size_t n = 0;
    for (const auto& object : scene.objects) {
        n += is(object.get()) ? 1 : 0;
    }
    return n;
}

bool isMesh(const Geometry* g) { return dynamic_cast<const Trimesh*>(g) != nullptr; }
bool isFace(const Geometry* g) { return dynamic_cast<const TrimeshFace*>(g) != nullptr; }

// The rotation of the rotate directive about the y axis, applied to a point.
Vec3 turnedAboutY(const Vec3& p, double angle) {
    return Vec3(std::cos(angle) * p.x + std::sin(angle) * p.z, p.y,
                -std::sin(angle) * p.x + std::cos(angle) * p.z);
}

struct Expected {
    const char* file;
    size_t objects;
    size_t meshes;
    size_t faces;
    Vec3 eye;
    double aspectRatio;
    Vec3 look;
};

TEST(ExampleScenesTest, CountsAndCameras) {
    // Counts by hand from the files: a face of n corners makes n - 2 triangles, and every
    // mesh is one object after its triangles.
    const Expected examples[] = {
        {"showcase.ray", 8, 0, 0, Vec3(0, 1.6, 7), 1.5, normalize(Vec3(0, -0.2, -1))},
        // Hexagonal prism: two six-sided faces and six four-sided ones, 4 + 4 + 12 triangles.
        {"primitives.ray", 42, 2, 24, Vec3(0, 6.6, 9.2), 1.7778,
         Vec3(0, -std::sin(26 * Pi / 180), -std::cos(26 * Pi / 180))},
        {"mirrors.ray", 17, 0, 0, Vec3(-2.5, 2.3, 2.6), 1.6, normalize(Vec3(1, -0.3, -0.55))},
        // 84 dark tiles of a 12 by 14 board.
        {"glass.ray", 181, 1, 168, Vec3(0, 2.8, 7), 1.5, normalize(Vec3(0, -0.26, -1))},
        {"orrery.ray", 39, 0, 0, Vec3(0, 6.2, 13), 1.7778, normalize(Vec3(0, -6.2, -14))},
        // Two balls of 80 triangles, a torus of 16 by 8 four-sided faces.
        {"meshes.ray", 421, 3, 416, Vec3(0, 2.6, 7.2), 1.6, normalize(Vec3(0, -0.36, -1))},
        // A sky of three four-sided faces and an island of 14 by 14.
        {"island.ray", 406, 2, 398, Vec3(0.6, 3.4, 7.6), 1.7778, normalize(Vec3(-0.06, -0.27, -1))},
    };
    for (const Expected& e : examples) {
        SCOPED_TRACE(e.file);
        std::unique_ptr<Scene> scene = loadExample(e.file);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->objects.size(), e.objects);
        EXPECT_EQ(countOf(*scene, isMesh), e.meshes);
        EXPECT_EQ(countOf(*scene, isFace), e.faces);
        ASSERT_EQ(scene->lights.size(), 2u);
        const bool pointFirst = dynamic_cast<const PointLight*>(scene->lights[0].get()) != nullptr;
        EXPECT_NE(dynamic_cast<const PointLight*>(scene->lights[pointFirst ? 0 : 1].get()),
                  nullptr);
        EXPECT_NE(dynamic_cast<const DirectionalLight*>(scene->lights[pointFirst ? 1 : 0].get()),
                  nullptr);
        const Camera& camera = scene->getCamera();
        expectNear(camera.eye, e.eye);
        EXPECT_DOUBLE_EQ(camera.getAspectRatio(), e.aspectRatio);
        expectNear(camera.look, e.look);
    }
}

TEST(ExampleScenesTest, Showcase) {
    std::unique_ptr<Scene> scene = loadExample("showcase.ray");
    ASSERT_NE(scene, nullptr);
    const auto& objects = scene->objects;
    ASSERT_EQ(objects.size(), 8u);

    const Geometry& glass = *objects[3];
    ASSERT_NE(dynamic_cast<const Sphere*>(&glass), nullptr);
    expectBounds(glass, Vec3(-2.6, -1, -1), Vec3(-0.6, 1, 1));
    EXPECT_EQ(materialOf(glass).transmissive, Vec3(0.85, 0.85, 0.85));
    EXPECT_EQ(materialOf(glass).index, 1.5);

    // No reflective field: the mirror reflects what its specular colour says.
    const Material& mirror = materialOf(*objects[4]);
    EXPECT_EQ(mirror.reflective, Vec3(0.8, 0.8, 0.8));
    EXPECT_EQ(mirror.shininess, 0.9);

    // The cone, scaled along its axis and stood up: from the floor at y = -1 to 1.2.
    const Geometry& cone = *objects[5];
    ASSERT_NE(dynamic_cast<const Cone*>(&cone), nullptr);
    expectBounds(cone, Vec3(-1.1, -1, -3.6), Vec3(1.1, 1.2, -1.4));
    EXPECT_EQ(materialOf(cone).diffuse, Vec3(0.7, 0.35, 0.15)) << "the quoted name";

    const auto& sun = dynamic_cast<const PointLight&>(*scene->lights[0]);
    EXPECT_EQ(sun.position, Vec3(4, 6, 5));
    EXPECT_EQ(sun.color, Vec3(1.0, 0.9, 0.75));
    const auto& sky = dynamic_cast<const DirectionalLight&>(*scene->lights[1]);
    expectNear(sky.direction, normalize(Vec3(-0.3, -1, -0.4)));
}

TEST(ExampleScenesTest, Primitives) {
    std::unique_ptr<Scene> scene = loadExample("primitives.ray");
    ASSERT_NE(scene, nullptr);
    const auto& objects = scene->objects;
    ASSERT_EQ(objects.size(), 42u);
    // Floor, wall, eight pedestals; the red ball sits on the first one.
    expectBounds(*objects[2], Vec3(-5.4, 0, -0.9), Vec3(-3.6, 0.5, 0.9));
    expectBounds(*objects[6], Vec3(-5.4, 0, -4.4), Vec3(-3.6, 1.2, -2.6));
    expectBounds(*objects[10], Vec3(-5.3, 0.5, -0.8), Vec3(-3.7, 2.1, 0.8));
    EXPECT_EQ(materialOf(*objects[10]).diffuse, Vec3(0.75, 0.12, 0.1));

    // The open truncated cone keeps its own radii.
    const auto* cup = dynamic_cast<const Cone*>(objects[20].get());
    ASSERT_NE(cup, nullptr);
    EXPECT_FALSE(cup->capped);
    EXPECT_EQ(cup->bottomRadius, 0.45);
    EXPECT_EQ(cup->topRadius, 0.8);
    expectBounds(*cup, Vec3(0.7, 1.2, -4.3), Vec3(2.3, 2.4, -2.7));

    const auto* prism = dynamic_cast<const Trimesh*>(objects.back().get());
    ASSERT_NE(prism, nullptr);
    EXPECT_EQ(prism->vertices.size(), 12u);
    EXPECT_EQ(prism->faces.size(), 20u);
    EXPECT_EQ(materialOf(*prism->faces[0]).diffuse, Vec3(0.6, 0.45, 0.12));
}

TEST(ExampleScenesTest, Orrery) {
    std::unique_ptr<Scene> scene = loadExample("orrery.ray");
    ASSERT_NE(scene, nullptr);
    const auto& objects = scene->objects;
    ASSERT_EQ(objects.size(), 39u);
    expectBounds(*objects[0], Vec3(-1.3, -1.3, -1.3), Vec3(1.3, 1.3, 1.3));
    EXPECT_EQ(materialOf(*objects[0]).transmissive, Vec3(1, 1, 1));

    // The orbits lie flat, centred on the sun.
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const Bounds& b = objects[i]->worldBounds();
        EXPECT_NEAR(b.min.y, 0, 0.01);
        EXPECT_NEAR(b.max.y, 0, 0.01);
        EXPECT_NEAR(b.min.x, -b.max.x, Tolerance);
    }

    // The moon of the red planet: its own orbit inside the planet's.
    const Geometry& moon = *objects[12];
    const Vec3 expected = turnedAboutY(Vec3(6.8, 0, 0) + turnedAboutY(Vec3(0.6, 0, 0), 4.4), 2.9);
    expectNear(centreOf(moon), expected);
    // Its world box is the box around its local cube, turned by both angles about y.
    const double turned = 2.9 + 4.4;
    const double half = 0.07 * (std::fabs(std::cos(turned)) + std::fabs(std::sin(turned)));
    expectBounds(moon, expected - Vec3(half, 0.07, half), expected + Vec3(half, 0.07, half));

    // The giant and its ring share the explicit tilt: their nodes are separate but equal.
    const Transform* giant = objects[13]->transform;
    const Transform* ring = objects[14]->transform->parent;
    ASSERT_NE(ring, nullptr);
    EXPECT_NE(giant->parent, ring);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(giant->parent->matrix.row[i][j], ring->matrix.row[i][j], 1e-12);
        }
    }
    const auto* rings = dynamic_cast<const Cone*>(objects[14].get());
    ASSERT_NE(rings, nullptr);
    EXPECT_FALSE(rings->capped);
}

TEST(ExampleScenesTest, Meshes) {
    std::unique_ptr<Scene> scene = loadExample("meshes.ray");
    ASSERT_NE(scene, nullptr);
    const auto& objects = scene->objects;
    ASSERT_EQ(objects.size(), 421u);
    const auto* faceted = dynamic_cast<const Trimesh*>(objects[82].get());
    const auto* smooth = dynamic_cast<const Trimesh*>(objects[163].get());
    const auto* torus = dynamic_cast<const Trimesh*>(objects[420].get());
    ASSERT_NE(faceted, nullptr);
    ASSERT_NE(smooth, nullptr);
    ASSERT_NE(torus, nullptr);

    EXPECT_TRUE(faceted->normals.empty());
    ASSERT_EQ(smooth->normals.size(), 42u);
    ASSERT_EQ(torus->normals.size(), 128u);
    // The ball's points lie on the unit sphere, so averaged normals point nearly outward.
    for (size_t i = 0; i < smooth->vertices.size(); ++i) {
        EXPECT_GT(dot(normalize(smooth->normals[i]), normalize(smooth->vertices[i])), 0.98) << i;
    }
    // The listed torus normals are unit vectors pointing away from the tube's centre line.
    for (size_t i = 0; i < torus->vertices.size(); ++i) {
        const Vec3& p = torus->vertices[i];
        const Vec3 ring = normalize(Vec3(p.x, 0, p.z));
        EXPECT_NEAR(length(torus->normals[i]), 1, 0.002) << i;
        EXPECT_GT(dot(torus->normals[i], normalize(p - ring)), 0.999) << i;
    }

    // The faceted ball: a unit ball moved to (-2.6, 1, 0).
    Bounds all = faceted->faces[0]->worldBounds();
    for (const TrimeshFace* f : faceted->faces) {
        for (int k = 0; k < 3; ++k) {
            all.min[k] = std::min(all.min[k], f->worldBounds().min[k]);
            all.max[k] = std::max(all.max[k], f->worldBounds().max[k]);
        }
    }
    expectNear(all.min, Vec3(-3.6, 0, -1), 0.002);
    expectNear(all.max, Vec3(-1.6, 2, 1), 0.002);
    EXPECT_EQ(materialOf(*faceted->faces[5]).diffuse, Vec3(0.75, 0.08, 0.15));
}

TEST(ExampleScenesTest, Island) {
    std::unique_ptr<Scene> scene = loadExample("island.ray");
    ASSERT_NE(scene, nullptr);
    const auto* sky = dynamic_cast<const Trimesh*>(scene->objects[6].get());
    const auto* land = dynamic_cast<const Trimesh*>(scene->objects.back().get());
    ASSERT_NE(sky, nullptr);
    ASSERT_NE(land, nullptr);

    ASSERT_EQ(sky->materials.size(), 8u);
    EXPECT_EQ(sky->materials[0]->emissive, Vec3(1, 0.5, 0.25));
    EXPECT_EQ(sky->materials[7]->emissive, Vec3(0.2, 0.2, 0.45));

    ASSERT_EQ(land->vertices.size(), 225u);
    ASSERT_EQ(land->materials.size(), 225u);
    ASSERT_EQ(land->normals.size(), 225u) << "gennormals";
    // A corner lies deep under the sea, the highest point carries snow.
    EXPECT_LT(land->vertices[0].y, -1);
    EXPECT_EQ(land->materials[0]->diffuse, Vec3(0.1, 0.25, 0.35));
    size_t top = 0;
    for (size_t i = 0; i < land->vertices.size(); ++i) {
        if (land->vertices[i].y > land->vertices[top].y) {
            top = i;
        }
    }
    EXPECT_EQ(land->materials[top]->diffuse, Vec3(0.95, 0.95, 1));
    EXPECT_GT(land->normals[top].y, 0.5);
}

}  // namespace
