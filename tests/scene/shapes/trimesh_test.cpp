// Triangle mesh: mesh building, validation, vertex normals and the face test.
#include "scene/shapes/trimesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "scene/accel/build_hit_search.h"
#include "scene/scene.h"
#include "scene/shapes/shape_test_support.h"

using namespace shape_test;

namespace {

struct TrimeshTest : ::testing::Test {
    Scene scene;
    Trimesh* mesh = nullptr;
    std::vector<std::unique_ptr<Trimesh>> owned;

    /// A mesh under the given node, added to the scene (after its faces) at the end.
    Trimesh& makeMesh(const Transform* node = nullptr) {
        owned.push_back(std::make_unique<Trimesh>(&scene, std::make_unique<Material>()));
        mesh = owned.back().get();
        mesh->setTransform(node ? node : scene.getTransformRoot());
        return *mesh;
    }
    /// The unit right triangle (0,0,0), (1,0,0), (0,1,0), facing +z.
    TrimeshFace& makeTriangle() {
        Trimesh& m = makeMesh();
        m.addVertex({0, 0, 0});
        m.addVertex({1, 0, 0});
        m.addVertex({0, 1, 0});
        if (!m.addFace(0, 1, 2)) {
            throw std::logic_error("the triangle was not made");
        }
        return *m.faces[0];
    }
    static Material withDiffuse(const Vec3& diffuse) {
        Material m;
        m.diffuse = diffuse;
        return m;
    }

    ~TrimeshTest() override {
        // As the loader does: the mesh goes into the scene after its faces.
        for (auto& m : owned) {
            scene.addObject(std::move(m));
        }
    }
};

}  // namespace

TEST_F(TrimeshTest, FaceEdgeCaseTable) {
    TrimeshFace& face = makeTriangle();
    checkCases(face,
               {
                   {"front hit", {0.2, 0.2, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                   {"back side", {0.2, 0.2, -1}, {0, 0, 1}, false},
                   {"slanted front hit",
                    {0, 0, 1},
                    unit(0.25, 0.25, -1),
                    true,
                    std::sqrt(1.125),
                    {0, 0, 1},
                    1e-7},
                   {"on edge AB", {0.5, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                   {"on edge AC", {0, 0.5, 2}, {0, 0, -1}, true, 2, {0, 0, 1}},
                   {"on the hypotenuse", {0.5, 0.5, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                   {"on vertex A", {0, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                   {"on vertex B", {1, 0, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                   {"on vertex C", {0, 1, 1}, {0, 0, -1}, true, 1, {0, 0, 1}},
                   {"just outside AB", {0.5, -1e-9, 1}, {0, 0, -1}, false},
                   {"just outside the hypotenuse", {0.5, 0.5000001, 1}, {0, 0, -1}, false},
                   {"beyond B", {1.1, 0, 1}, {0, 0, -1}, false},
                   {"parallel, in the plane", {-1, 0.2, 0}, {1, 0, 0}, false},
                   {"parallel, above the plane", {-1, 0.2, 0.5}, {1, 0, 0}, false},
                   // dn = -epsilon/2: nearly parallel counts as parallel.
                   {"nearly parallel", {-1, 0.2, 1e-6}, unit(1, 0, -SurfaceEpsilon / 2), false},
                   {"plane behind the origin", {0.2, 0.2, 1}, {0, 0, 1}, false},
                   {"origin on the plane", {0.2, 0.2, 0}, unit(0, 0, -1), false},
                   {"origin below epsilon", {0.2, 0.2, SurfaceEpsilon / 2}, {0, 0, -1}, false},
               });
}

TEST_F(TrimeshTest, TIsRoundedToSinglePrecision) {
    TrimeshFace& face = makeTriangle();
    Intersection rec;
    ASSERT_TRUE(face.localIntersect(Ray({0.2, 0.2, 1.0 / 3.0}, {0, 0, -1}), rec));
    EXPECT_EQ(0.3333333432674408, rec.t);
    EXPECT_NE(1.0 / 3.0, rec.t);
}

TEST_F(TrimeshTest, BarycentricWeightsThroughVertexMaterials) {
    TrimeshFace& face = makeTriangle();
    mesh->addMaterial(std::make_unique<Material>(withDiffuse({1, 0, 0})));
    mesh->addMaterial(std::make_unique<Material>(withDiffuse({0, 1, 0})));
    mesh->addMaterial(std::make_unique<Material>(withDiffuse({0, 0, 1})));
    Intersection rec;
    ASSERT_TRUE(face.localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    EXPECT_EQ(&face, rec.object);
    EXPECT_EQ(1, rec.t);
    expectVecNear({0, 0, 1}, rec.N, 0, "N");
    ASSERT_TRUE(rec.material.has_value());
    // The diffuse colour spells out (alpha, beta, gamma).
    expectVecNear({0.6, 0.2, 0.2}, rec.material->diffuse, 1e-12, "weights");
    EXPECT_EQ(&*rec.material, &rec.getMaterial());

    // A later hit replaces the record's material.
    ASSERT_TRUE(face.localIntersect(Ray({0.5, 0.5, 1}, {0, 0, -1}), rec));
    expectVecNear({0, 0.5, 0.5}, rec.material->diffuse, 1e-12, "weights on the hypotenuse");
    ASSERT_TRUE(face.localIntersect(Ray({1, 0, 1}, {0, 0, -1}), rec));
    expectVecNear({0, 1, 0}, rec.material->diffuse, 1e-12, "weights at B");
    // The face's own material is untouched.
    expectVecNear({0, 0, 0}, face.getMaterial().diffuse, 0, "face material");
}

TEST_F(TrimeshTest, InterpolatedMaterialKeepsACommonValue) {
    TrimeshFace& face = makeTriangle();
    Material common;
    common.emissive = {0.1, 0.2, 0.3};
    common.ambient = {0.2, 0.3, 0.4};
    common.specular = {0.3, 0.4, 0.5};
    common.diffuse = {0.4, 0.5, 0.6};
    common.reflective = {0.5, 0.6, 0.7};
    common.transmissive = {0.6, 0.7, 0.8};
    common.shininess = 25;
    common.index = 1.5;
    for (int i = 0; i < 3; ++i) {
        mesh->addMaterial(std::make_unique<Material>(common));
    }
    for (const Vec3& p : {Vec3(0.1, 0.3, 1), Vec3(0.7, 0.2, 1), Vec3(0.05, 0.9, 1)}) {
        Intersection rec;
        ASSERT_TRUE(face.localIntersect(Ray(p, {0, 0, -1}), rec));
        ASSERT_TRUE(rec.material.has_value());
        const Material& m = *rec.material;
        EXPECT_NEAR(1.5, m.index, 1e-12);
        EXPECT_NEAR(25, m.shininess, 1e-12);
        expectVecNear(common.emissive, m.emissive, 1e-12, "emissive");
        expectVecNear(common.ambient, m.ambient, 1e-12, "ambient");
        expectVecNear(common.specular, m.specular, 1e-12, "specular");
        expectVecNear(common.diffuse, m.diffuse, 1e-12, "diffuse");
        expectVecNear(common.reflective, m.reflective, 1e-12, "reflective");
        expectVecNear(common.transmissive, m.transmissive, 1e-12, "transmissive");
    }
}

TEST_F(TrimeshTest, WithoutVertexMaterialsTheRecordMaterialIsLeftAlone) {
    TrimeshFace& face = makeTriangle();
    Intersection rec;
    ASSERT_TRUE(face.localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    EXPECT_FALSE(rec.material.has_value());
    EXPECT_EQ(&face.getMaterial(), &rec.getMaterial());
    Material earlier;
    earlier.index = 3;
    rec.setMaterial(earlier);
    ASSERT_TRUE(face.localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    ASSERT_TRUE(rec.material.has_value());
    EXPECT_EQ(3, rec.material->index);
}

TEST_F(TrimeshTest, VertexNormalsAreInterpolatedAndNormalised) {
    TrimeshFace& face = makeTriangle();
    mesh->addNormal({0, 0, 1});
    mesh->addNormal({2, 0, 0});  // stored unchanged, not normalised
    mesh->addNormal({0, 1, 0});
    EXPECT_EQ(Vec3(2, 0, 0), mesh->normals[1]);
    Intersection rec;
    ASSERT_TRUE(face.localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    // 0.6 (0,0,1) + 0.2 (2,0,0) + 0.2 (0,1,0), normalised.
    expectVecNear(normalize(Vec3(0.4, 0.2, 0.6)), rec.N, 1e-12, "N");
    ASSERT_TRUE(face.localIntersect(Ray({0, 1, 1}, {0, 0, -1}), rec));
    expectVecNear({0, 1, 0}, rec.N, 1e-12, "N at C");
}

TEST_F(TrimeshTest, DegenerateFacesAreNeverHit) {
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({1, 0, 0});  // coincides with vertex 1
    m.addVertex({1, 1, 1});
    m.addVertex({2, 2, 2});  // collinear with 0 and 3
    ASSERT_TRUE(m.addFace(0, 1, 2));
    ASSERT_TRUE(m.addFace(0, 3, 4));
    for (const TrimeshFace* face : m.faces) {
        for (const Ray& ray : {Ray({0.5, 0, 1}, {0, 0, -1}), Ray({0.5, 0, -1}, {0, 0, 1}),
                               Ray({0.5, 1, 0}, {0, -1, 0}), Ray({1, 1, 5}, unit(0, 0, -1)),
                               Ray({1, 0, 1}, unit(0, 1, -1))}) {
            Intersection rec;
            EXPECT_FALSE(face->localIntersect(ray, rec));
        }
    }
}

TEST_F(TrimeshTest, ProjectionAxisFollowsTheLargestNormalComponent) {
    // A face in the plane x = 1 facing +x, and a slanted one: hits land on the right points.
    Trimesh& m = makeMesh();
    m.addVertex({1, 0, 0});
    m.addVertex({1, 1, 0});
    m.addVertex({1, 0, 1});
    m.addVertex({0, 0, 0});
    m.addVertex({2, 0, 1});
    m.addVertex({0, 3, 0.5});
    ASSERT_TRUE(m.addFace(0, 1, 2));
    ASSERT_TRUE(m.addFace(3, 4, 5));
    m.addMaterial(std::make_unique<Material>(withDiffuse({1, 0, 0})));
    m.addMaterial(std::make_unique<Material>(withDiffuse({0, 1, 0})));
    m.addMaterial(std::make_unique<Material>(withDiffuse({0, 0, 1})));
    m.addMaterial(std::make_unique<Material>(withDiffuse({1, 0, 0})));
    m.addMaterial(std::make_unique<Material>(withDiffuse({0, 1, 0})));
    m.addMaterial(std::make_unique<Material>(withDiffuse({0, 0, 1})));

    Intersection rec;
    ASSERT_TRUE(m.faces[0]->localIntersect(Ray({3, 0.25, 0.5}, {-1, 0, 0}), rec));
    EXPECT_EQ(2, rec.t);
    expectVecNear({1, 0, 0}, rec.N, 0, "N");
    expectVecNear({0.25, 0.25, 0.5}, rec.material->diffuse, 1e-12, "weights");

    // Slanted face: the hit point must equal alpha A + beta B + gamma C.
    const Vec3 A(0, 0, 0), B(2, 0, 1), C(0, 3, 0.5);
    const Vec3 n = normalize(cross(B - A, C - A));
    const Vec3 target = 0.5 * A + 0.3 * B + 0.2 * C;
    const Vec3 origin = target + 2.0 * n;
    ASSERT_TRUE(m.faces[1]->localIntersect(Ray(origin, -1.0 * n), rec));
    EXPECT_NEAR(2, rec.t, 1e-6);  // single precision
    expectVecNear(n, rec.N, 1e-12, "N");
    expectVecNear({0.5, 0.3, 0.2}, rec.material->diffuse, 1e-12, "weights");
}

TEST_F(TrimeshTest, AddFaceRejectsBadIndices) {
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    const std::size_t before = scene.objects.size();
    EXPECT_FALSE(m.addFace(0, 1, 3));  // equal to the vertex count
    EXPECT_FALSE(m.addFace(3, 1, 2));
    EXPECT_FALSE(m.addFace(-1, 1, 2));  // negative
    EXPECT_FALSE(m.addFace(0, -5, 2));
    EXPECT_FALSE(m.addFace(0, 1, 100));
    EXPECT_TRUE(m.faces.empty());
    EXPECT_EQ(before, scene.objects.size());
    EXPECT_TRUE(m.addFace(2, 1, 0));
    EXPECT_EQ(1u, m.faces.size());
    EXPECT_EQ(before + 1, scene.objects.size());

    Trimesh& empty = makeMesh();
    EXPECT_FALSE(empty.addFace(0, 0, 0));
}

TEST_F(TrimeshTest, ValidateReportsTheFirstInconsistency) {
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    EXPECT_FALSE(m.validate().has_value());

    // Materials for fewer vertices and normals wrong too: the materials message wins.
    m.addMaterial(std::make_unique<Material>());
    m.addMaterial(std::make_unique<Material>());
    m.addNormal({0, 0, 1});
    ASSERT_TRUE(m.validate().has_value());
    EXPECT_EQ("Bad Trimesh: Wrong number of materials.", *m.validate());

    m.addMaterial(std::make_unique<Material>());
    ASSERT_TRUE(m.validate().has_value());
    EXPECT_EQ("Bad Trimesh: Wrong number of normals.", *m.validate());

    m.addNormal({0, 0, 1});
    m.addNormal({0, 0, 1});
    EXPECT_FALSE(m.validate().has_value());

    m.addMaterial(std::make_unique<Material>());  // too many
    EXPECT_EQ("Bad Trimesh: Wrong number of materials.", *m.validate());
}

TEST_F(TrimeshTest, ComputeVertexNormalsAverages) {
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});  // shared by both faces
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});  // shared by both faces
    m.addVertex({0, 0, 1});
    m.addVertex({5, 5, 5});           // used by no face
    ASSERT_TRUE(m.addFace(0, 1, 2));  // normal (0, 0, 1)
    ASSERT_TRUE(m.addFace(0, 2, 3));  // normal (1, 0, 0)
    m.computeVertexNormals();
    ASSERT_EQ(5u, m.normals.size());
    expectVecNear({0.5, 0, 0.5}, m.normals[0], 0, "shared vertex");
    EXPECT_NEAR(std::sqrt(0.5), length(m.normals[0]), 1e-12);
    expectVecNear({0, 0, 1}, m.normals[1], 0, "vertex 1");
    expectVecNear({0.5, 0, 0.5}, m.normals[2], 0, "vertex 2");
    expectVecNear({1, 0, 0}, m.normals[3], 0, "vertex 3");
    expectVecNear({0, 0, 0}, m.normals[4], 0, "unused vertex");
    EXPECT_FALSE(m.validate().has_value());

    // The face test normalises the interpolated normal anyway: at vertex 0 it is unit length.
    Intersection rec;
    ASSERT_TRUE(m.faces[0]->localIntersect(Ray({0, 0, 1}, {0, 0, -1}), rec));
    expectVecNear(unit(1, 0, 1), rec.N, 1e-12, "N at the shared vertex");
}

TEST_F(TrimeshTest, ComputeVertexNormalsResizesTheArray) {
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    for (int i = 0; i < 5; ++i) {
        m.addNormal({9, 9, 9});
    }
    m.computeVertexNormals();
    EXPECT_EQ(3u, m.normals.size());  // surplus entries dropped
}

// Left open by the text: a face of zero area contributes nothing and is not counted as a use.
TEST_F(TrimeshTest, ComputeVertexNormalsSkipsZeroAreaFaces) {
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    m.addVertex({2, 0, 0});           // used only by the degenerate face
    ASSERT_TRUE(m.addFace(0, 1, 2));  // normal (0, 0, 1)
    ASSERT_TRUE(m.addFace(0, 1, 3));  // collinear: zero area
    ASSERT_TRUE(m.addFace(1, 1, 1));  // one point
    m.computeVertexNormals();
    for (const Vec3& n : m.normals) {
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    }
    expectVecNear({0, 0, 1}, m.normals[0], 0, "vertex 0 not diluted");
    expectVecNear({0, 0, 1}, m.normals[1], 0, "vertex 1 not diluted");
    expectVecNear({0, 0, 1}, m.normals[2], 0, "vertex 2");
    expectVecNear({0, 0, 0}, m.normals[3], 0, "only in the degenerate face");

    // The good face interpolates finite normals.
    Intersection rec;
    ASSERT_TRUE(m.faces[0]->localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    expectVecNear({0, 0, 1}, rec.N, 0, "N");
}

TEST_F(TrimeshTest, FacesKeepTheMaterialTheyWereMadeWith) {
    // Faces read the mesh's material instead of copying it; replacing the mesh's material
    // afterwards must still leave every face made before with the old one, as a copy would.
    const Material first = withDiffuse({0.7, 0.1, 0.1});
    Trimesh& m = makeMesh();
    m.setMaterial(std::make_unique<Material>(first));
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    ASSERT_TRUE(m.addFace(0, 1, 2));
    TrimeshFace& early = *m.faces[0];
    EXPECT_EQ(first.diffuse, early.getMaterial().diffuse);

    const Material second = withDiffuse({0.1, 0.7, 0.1});
    m.setMaterial(std::make_unique<Material>(second));
    ASSERT_TRUE(m.addFace(0, 1, 2));
    TrimeshFace& late = *m.faces[1];
    EXPECT_EQ(first.diffuse, early.getMaterial().diffuse) << "made before the change";
    EXPECT_EQ(second.diffuse, late.getMaterial().diffuse) << "made after it";

    // A face given a material of its own shows it, and the hit record falls back to it.
    const Material own = withDiffuse({0.1, 0.1, 0.7});
    late.setMaterial(std::make_unique<Material>(own));
    EXPECT_EQ(own.diffuse, late.getMaterial().diffuse);
    EXPECT_EQ(second.diffuse, m.getMaterial().diffuse);
    Intersection rec;
    ASSERT_TRUE(late.localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    EXPECT_EQ(own.diffuse, rec.getMaterial().diffuse);
}

TEST_F(TrimeshTest, FacesKeepTheirMaterialsThroughSeveralReplacements) {
    // Faces made under each of three materials of the mesh, one of them given its own twice,
    // and the mesh's material replaced after each group: every face still shows its own.
    Trimesh& m = makeMesh();
    m.addVertex({0, 0, 0});
    m.addVertex({1, 0, 0});
    m.addVertex({0, 1, 0});
    const Vec3 generations[] = {{0.9, 0, 0}, {0, 0.9, 0}, {0, 0, 0.9}};
    const Vec3 own(0.5, 0.5, 0.5);
    std::vector<Vec3> expected;
    for (const Vec3& diffuse : generations) {
        m.setMaterial(std::make_unique<Material>(withDiffuse(diffuse)));
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(m.addFace(0, 1, 2));
            expected.push_back(diffuse);
        }
    }
    // Its own material replaced again: the face's alone, not the one it shares with face 3.
    m.faces[2]->setMaterial(std::make_unique<Material>(withDiffuse({0.3, 0.3, 0.3})));
    m.faces[2]->setMaterial(std::make_unique<Material>(withDiffuse(own)));
    expected[2] = own;
    m.setMaterial(std::make_unique<Material>(withDiffuse({0.2, 0.2, 0.2})));
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE("face " + std::to_string(k));
        EXPECT_EQ(expected[k], m.faces[k]->getMaterial().diffuse);
    }
    EXPECT_EQ(Vec3(0.2, 0.2, 0.2), m.getMaterial().diffuse);
}

TEST_F(TrimeshTest, FacesKeepTheirOrderAcrossTheMeshsBlocks) {
    // Enough faces to fill several of the mesh's blocks, interleaved with a second mesh's so
    // that their blocks alternate in the arena: each face is found by its number, in order,
    // and is the scene object added at its turn.
    Trimesh& m = makeMesh();
    Trimesh& other = makeMesh();
    constexpr int Count = 200;
    for (int v = 0; v < Count + 2; ++v) {
        m.addVertex({static_cast<double>(v), 0, 0});
        other.addVertex({0, static_cast<double>(v), 0});
    }
    for (int f = 0; f < Count; ++f) {
        ASSERT_TRUE(m.addFace(f, f + 1, f + 2));
        ASSERT_TRUE(other.addFace(f + 2, f + 1, f));
    }
    ASSERT_EQ(static_cast<size_t>(Count), m.faces.size());
    int f = 0;
    for (const TrimeshFace* face : m.faces) {
        SCOPED_TRACE("face " + std::to_string(f));
        ASSERT_EQ(face, m.faces[f]);
        EXPECT_EQ(f, face->vertexIndex[0]);
        EXPECT_EQ(f + 2, other.faces[f]->vertexIndex[0]);
        EXPECT_EQ(face, scene.objects[2 * f].get());
        EXPECT_EQ(other.faces[f], scene.objects[2 * f + 1].get());
        ++f;
    }
    EXPECT_EQ(Count, f);
}

TEST_F(TrimeshTest, FacesAreSceneObjectsThenTheMesh) {
    Transform* node = scene.getTransformRoot()->makeChild(translation(0, 0, -5));
    Material base;
    base.diffuse = {0.7, 0.1, 0.1};
    auto built = std::make_unique<Trimesh>(&scene, std::make_unique<Material>(base));
    Trimesh* m = built.get();
    m->setTransform(node);
    m->addVertex({0, 0, 0});
    m->addVertex({1, 0, 0});
    m->addVertex({0, 1, 0});
    m->addVertex({1, 1, 0.5});
    ASSERT_TRUE(m->addFace(0, 1, 2));
    ASSERT_TRUE(m->addFace(1, 3, 2));
    EXPECT_FALSE(m->validate().has_value());
    scene.addObject(std::move(built));

    ASSERT_EQ(3u, scene.objects.size());
    EXPECT_EQ(m->faces[0], scene.objects[0].get());
    EXPECT_EQ(m->faces[1], scene.objects[1].get());
    EXPECT_EQ(m, scene.objects[2].get());

    for (const TrimeshFace* face : m->faces) {
        EXPECT_EQ(m, face->mesh);
        EXPECT_EQ(node, face->transform);
        EXPECT_EQ(&scene, face->mesh->scene);
        EXPECT_TRUE(face->hasLocalBounds());
        EXPECT_EQ(base.diffuse, face->getMaterial().diffuse);
    }
    EXPECT_EQ(1, m->faces[1]->vertexIndex[0]);
    EXPECT_EQ(3, m->faces[1]->vertexIndex[1]);
    EXPECT_EQ(2, m->faces[1]->vertexIndex[2]);
    expectBounds(m->faces[1]->localBounds(), {0, 0, 0}, {1, 1, 0.5});
    expectBounds(m->faces[1]->worldBounds(), {0, 0, -5}, {1, 1, -4.5});
    expectBounds(m->faces[0]->worldBounds(), {0, 0, -5}, {1, 1, -5});

    // The mesh itself: no box, never hit.
    EXPECT_FALSE(m->hasLocalBounds());
    expectBounds(m->localBounds(), {0, 0, 0}, {0, 0, 0});
    Intersection rec;
    EXPECT_FALSE(m->localIntersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));
    EXPECT_FALSE(m->intersect(Ray({0.2, 0.2, 1}, {0, 0, -1}), rec));

    // Faces work in the mesh's coordinates, through the world-space test.
    ASSERT_TRUE(m->faces[0]->intersect(Ray({0.2, 0.2, 0}, {0, 0, -2}), rec));
    EXPECT_EQ(2.5, rec.t);
    expectVecNear({0, 0, 1}, rec.N, 0, "world N");

    // Scene preparation sorts the mesh among the unbounded objects.
    scene.prepareScene(accel::buildHitSearch);
    ASSERT_EQ(1u, scene.unboundedObjects.size());
    EXPECT_EQ(m, scene.unboundedObjects[0]);
    EXPECT_EQ(2u, scene.boundedObjects.size());
    // Queries pass the mesh over: it can never be hit.
    EXPECT_FALSE(m->canBeHit());
    EXPECT_TRUE(scene.testedUnboundedObjects.empty());
    Intersection nearest;
    ASSERT_TRUE(scene.intersectWithLoop(Ray({0.2, 0.2, 0}, {0, 0, -1}), nearest));
    EXPECT_EQ(m->faces[0], nearest.object);
    EXPECT_EQ(5, nearest.t);
}
