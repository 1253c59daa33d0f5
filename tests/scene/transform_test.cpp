// Tests of transform-tree nodes: composition with the parent, inverse and normal matrices.
#include "scene/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "support/assertions.h"
#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/seed.h"

namespace {

using testing_support::rotation;
using testing_support::scaling;
using testing_support::seedTrace;
using testing_support::testSeed;
using testing_support::translation;

using testing_support::expectNear;

TEST(TransformTest, RootIsIdentity) {
    const Transform root;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(i == j ? 1.0 : 0.0, root.matrix[i][j]);
            EXPECT_EQ(i == j ? 1.0 : 0.0, root.inverse[i][j]);
            if (i < 3 && j < 3) {
                EXPECT_EQ(i == j ? 1.0 : 0.0, root.normalMatrix[i][j]);
            }
        }
    }
    EXPECT_EQ(nullptr, root.parent);
    EXPECT_TRUE(root.children.empty());
}

TEST(TransformTest, ChildAppliesItsOwnMatrixBeforeItsAncestors) {
    Transform root;
    Transform* moved = root.makeChild(translation({1, 0, 0}));
    Transform* scaled = moved->makeChild(scaling({2, 2, 2}));
    // Scale first, then translate: (1, 0, 0) -> (2, 0, 0) -> (3, 0, 0).
    expectNear({3, 0, 0}, transformPoint(scaled->matrix, {1, 0, 0}));
    expectNear({1, 0, 0}, transformPoint(scaled->inverse, {3, 0, 0}));
    EXPECT_EQ(moved, scaled->parent);
    EXPECT_EQ(&root, moved->parent);

    // Three levels with non-commuting steps: rotate 90 degrees about z, then translate along
    // y, then scale x by 3. The local point (1, 0, 0) turns to (0, 1, 0), moves to (0, 3, 0)
    // and is not affected by the x scale.
    Transform* a = root.makeChild(scaling({3, 1, 1}));
    Transform* b = a->makeChild(translation({0, 2, 0}));
    Transform* c = b->makeChild(rotation({0, 0, 1}, 90));
    expectNear({0, 3, 0}, transformPoint(c->matrix, {1, 0, 0}));
    expectNear({1, 0, 0}, transformPoint(c->inverse, {0, 3, 0}));
    expectNear({-3, 2, 0}, transformPoint(c->matrix, {0, 1, 0}));
}

TEST(TransformTest, NormalMatrixIsInverseTransposeOfTheLinearPart) {
    Transform root;
    Transform* node = root.makeChild(scaling({2, 1, 1}));
    EXPECT_DOUBLE_EQ(0.5, node->normalMatrix[0][0]);
    EXPECT_DOUBLE_EQ(1, node->normalMatrix[1][1]);
    EXPECT_DOUBLE_EQ(1, node->normalMatrix[2][2]);
    const Vec3 n = normalize(node->normalMatrix * normalize(Vec3(1, 1, 0)));
    expectNear(normalize(Vec3(0.5, 1, 0)), n);

    // A shear: the normal of the local plane y = 0 must stay perpendicular to every world
    // tangent of the sheared plane, which the plain matrix would not keep.
    const Mat4 shear({1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    Transform* sheared = root.makeChild(translation({4, 5, 6}) * shear);
    const Vec3 worldNormal = normalize(sheared->normalMatrix * Vec3(0, 1, 0));
    const Vec3 tangentX =
        transformPoint(sheared->matrix, {1, 0, 0}) - transformPoint(sheared->matrix, {0, 0, 0});
    const Vec3 tangentZ =
        transformPoint(sheared->matrix, {0, 0, 1}) - transformPoint(sheared->matrix, {0, 0, 0});
    EXPECT_NEAR(0, dot(worldNormal, tangentX), 1e-12);
    EXPECT_NEAR(0, dot(worldNormal, tangentZ), 1e-12);
    // Translation never reaches the normal matrix.
    Transform* shifted = root.makeChild(translation({7, 8, 9}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i == 0 ? 1.0 : 0.0, shifted->normalMatrix[i][0]);
    }
}

TEST(TransformTest, SingularChildIsNotCreated) {
    struct Case {
        const char* name;
        Mat4 local;
        bool singularUnderTheTranslation;
    };
    const Case cases[] = {
        {"scale by zero", scaling({0, 1, 1}), true},
        {"zero row", Mat4({1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), true},
        // Invertible as a whole, but its linear part has a zero row: the normal matrix fails.
        {"singular linear part only", Mat4({0, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform root;
        Transform* first = root.makeChild(translation({1, 2, 3}));
        EXPECT_THROW(root.makeChild(c.local), SingularMatrixException);
        ASSERT_EQ(1u, root.children.size());
        EXPECT_EQ(first, root.children[0].get());
        if (c.singularUnderTheTranslation) {
            // A node below a good one fails the same way and leaves its parent childless.
            EXPECT_THROW(first->makeChild(c.local), SingularMatrixException);
            EXPECT_TRUE(first->children.empty());
        }
    }
}

bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// The world normal written out term by term, in the order the hit code has always used.
Vec3 plainWorldNormal(const Mat3& m, const Vec3& n) {
    Vec3 w;
    for (int r = 0; r < 3; ++r) {
        w[r] = m.row[r].x * n.x + m.row[r].y * n.y + m.row[r].z * n.z;
    }
    const double len = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    return {w.x / len, w.y / len, w.z / len};
}

// The normals of local -z and +z a node holds are the ones worked out per hit, to the bit,
// over nodes that scale hugely or tinily, shear, mirror and turn by exact quarters; vectors
// next to them (a negative zero, a length not exactly one) are worked out, not looked up.
TEST(TransformTest, HeldZNormalsAreTheWorkedOutOnesToTheBit) {
    const std::uint64_t seed = testSeed(1207);
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(-3, 3);
    const double scales[] = {1, -1, 1e-300, 1e300, 1e-160, 7e155, 0.1, -3.0};
    auto randomMatrix = [&]() {
        Mat4 m;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                // Exact zeros now and then, which expose the signs of zero terms.
                m[r][c] = gen() % 4 == 0 ? 0.0 : u(gen);
            }
        }
        const double s = scales[gen() % (sizeof scales / sizeof scales[0])];
        return scaling({s, gen() % 2 ? s : 1.0, gen() % 2 ? -1.0 : 1.0}) * m;
    };
    const Vec3 nearby[] = {
        {-0.0, 0, 1}, {0, -0.0, -1}, {0, 0, std::nextafter(1.0, 2.0)}, {1e-300, 0, 1}, {0, 0, 2}};
    Transform root;
    std::vector<Transform*> nodes = {
        &root,
        root.makeChild(scaling({-1, 1, 1})),
        root.makeChild(scaling({1e-200, 1e200, -1e-3})),
        root.makeChild(rotation({0, 1, 0}, 90)),
        root.makeChild(rotation({1, 0, 0}, -90) * scaling({2, 2, -5})),
        root.makeChild(Mat4({1, 3, 0, 0}, {0, 1, 0, 0}, {0.5, 0, 1, 0}, {0, 0, 0, 1}))};
    for (int n = 0; n < 4000; ++n) {
        try {
            Transform* parent = nodes[gen() % nodes.size()];
            nodes.push_back(parent->makeChild(randomMatrix()));
        } catch (const SingularMatrixException&) {
        }
    }
    int compared = 0;
    for (const Transform* node : nodes) {
        for (double z : {-1.0, 1.0}) {
            const Vec3 expected = plainWorldNormal(node->normalMatrix, Vec3(0, 0, z));
            const Vec3 held = node->worldNormal(Vec3(0, 0, z));
            if (!sameBits(expected, held) && !(std::isnan(expected.x) && std::isnan(held.x))) {
                ADD_FAILURE() << "z " << z << ": held " << ::testing::PrintToString(held)
                              << ", worked out " << ::testing::PrintToString(expected);
                return;
            }
            ++compared;
        }
        for (const Vec3& v : nearby) {
            const Vec3 expected = plainWorldNormal(node->normalMatrix, v);
            const Vec3 got = node->worldNormal(v);
            if (!sameBits(expected, got) && !(std::isnan(expected.x) && std::isnan(got.x))) {
                ADD_FAILURE() << ::testing::PrintToString(v) << ": "
                              << ::testing::PrintToString(got) << ", worked out "
                              << ::testing::PrintToString(expected);
                return;
            }
        }
    }
    EXPECT_GT(compared, 2000);
}

TEST(TransformTest, ChildrenKeepCreationOrder) {
    Transform root;
    Transform* a = root.makeChild(translation({1, 0, 0}));
    Transform* b = root.makeChild(translation({2, 0, 0}));
    Transform* c = root.makeChild(translation({3, 0, 0}));
    ASSERT_EQ(3u, root.children.size());
    EXPECT_EQ(a, root.children[0].get());
    EXPECT_EQ(b, root.children[1].get());
    EXPECT_EQ(c, root.children[2].get());
}

}  // namespace
