// Tests of the BSP tree: its shape, and the same nearest hit as the plain loop on random scenes.
#include "scene/bsp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "support/printers.h"
#include "support/scene_builder.h"

namespace {

using testing_support::grey;
using testing_support::MaterialRecipe;
using testing_support::rotation;
using testing_support::scaling;
using testing_support::SceneBuilder;
using testing_support::translation;

std::string describe(const Ray& ray) {
    std::ostringstream out;
    out.precision(17);
    out << "ray from (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z
        << ") along (" << ray.direction.x << ", " << ray.direction.y << ", "
        << ray.direction.z << ")";
    return out.str();
}

/// The tree and the plain loop must agree on whether, what and where a ray hits. Returns
/// whether the ray hit anything.
bool expectSameHit(const Scene& scene, const Ray& ray) {
    Intersection tree, loop;
    const bool byTree = scene.intersectWithTree(ray, tree);
    const bool byLoop = scene.intersectWithLoop(ray, loop);
    EXPECT_EQ(byLoop, byTree) << describe(ray);
    if (byTree && byLoop) {
        EXPECT_EQ(loop.object, tree.object) << describe(ray);
        EXPECT_EQ(loop.t, tree.t) << describe(ray);
    }
    return byLoop;
}

struct SplitPlane {
    int axis;
    double split;
    Bounds cell;
};

void collectPlanes(const BspNode* node, std::vector<SplitPlane>& planes) {
    if (!node->left) {
        return;
    }
    planes.push_back({node->axis, node->left->bounds.max[node->axis], node->bounds});
    collectPlanes(node->left.get(), planes);
    collectPlanes(node->right.get(), planes);
}

struct TreeShape {
    int nodes = 0;
    int deepestLeaf = 0;
    size_t largestLeaf = 0;
};

void measure(const BspNode* node, int depth, TreeShape& shape) {
    ++shape.nodes;
    if (!node->left) {
        EXPECT_FALSE(node->right) << "both children or neither";
        shape.deepestLeaf = std::max(shape.deepestLeaf, depth);
        shape.largestLeaf = std::max(shape.largestLeaf, node->objects.size());
        return;
    }
    ASSERT_TRUE(node->right);
    EXPECT_EQ((node->axis + 1) % 3, node->left->axis);
    EXPECT_EQ((node->axis + 1) % 3, node->right->axis);
    measure(node->left.get(), depth + 1, shape);
    measure(node->right.get(), depth + 1, shape);
}

class RandomScene {
public:
    SceneBuilder builder;
    std::mt19937 rng;

    explicit RandomScene(unsigned seed) : rng(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    Vec3 point(double extent) {
        return {uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)};
    }
    Vec3 direction() {
        for (;;) {
            const Vec3 d = point(1);
            if (lengthSquared(d) > 1e-4 && lengthSquared(d) <= 1) {
                return normalize(d);
            }
        }
    }
    void addSpheres(int count, double extent) {
        for (int i = 0; i < count; ++i) {
            builder.sphere(point(extent), uniform(0.05, 1.5), MaterialRecipe().diffuse(grey(0.5)));
        }
    }
    void addSquares(int count, double extent) {
        for (int i = 0; i < count; ++i) {
            builder.square(translation(point(extent)) * rotation(direction(), uniform(0, 180)) *
                               scaling({uniform(0.2, 4), uniform(0.2, 4), 1}),
                           MaterialRecipe().diffuse(grey(0.5)));
        }
    }
    /// A ray from a random point, half of them aimed at a random object's box centre.
    Ray ray(const Scene& scene, double extent) {
        const Vec3 origin = point(extent);
        if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
            return Ray(origin, direction());
        }
        const size_t k = std::uniform_int_distribution<size_t>(0, scene.objects.size() - 1)(rng);
        const Bounds& b = scene.objects[k]->bounds;
        const Vec3 target = 0.5 * (b.min + b.max);
        if (target == origin) {
            return Ray(origin, direction());
        }
        return Ray(origin, normalize(target - origin));
    }
    /// Rays that start exactly on a split plane, inside the cell it divides: heading to
    /// either side, along the plane, and straight across it.
    std::vector<Ray> raysOnPlane(const SplitPlane& p, int count) {
        std::vector<Ray> rays;
        for (int n = 0; n < count; ++n) {
            Vec3 o;
            for (int a = 0; a < 3; ++a) {
                o[a] = uniform(p.cell.min[a], p.cell.max[a]);
            }
            o[p.axis] = p.split;
            Vec3 d = direction();
            switch (n % 4) {
                case 0:
                    break;
                case 1:
                    d[p.axis] = 0;
                    break;
                case 2:
                    d = Vec3();
                    d[p.axis] = n % 8 < 4 ? 1 : -1;
                    break;
                default:
                    d[p.axis] = -d[p.axis];
                    break;
            }
            if (lengthSquared(d) == 0) {
                d[(p.axis + 1) % 3] = 1;
            }
            rays.emplace_back(o, normalize(d));
        }
        return rays;
    }
};

const unsigned Seeds[] = {7, 1234, 987654321};

TEST(BspTreeTest, RandomScenesAgreeWithTheLoop) {
    for (unsigned seed : Seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScene random(seed);
        random.addSpheres(250, 10);
        random.addSquares(50, 10);
        const Scene& scene = random.builder.prepared();
        TreeShape shape;
        measure(scene.bspTree->root.get(), 0, shape);
        ASSERT_GT(shape.nodes, 50) << "the tree really splits";

        int hits = 0;
        for (int n = 0; n < 3000; ++n) {
            hits += expectSameHit(scene, random.ray(scene, 14));
            if (HasFailure()) {
                return;
            }
        }
        EXPECT_GT(hits, 1000) << "enough rays find something";
    }
}

TEST(BspTreeTest, RaysStartingOnSplitPlanesAgreeWithTheLoop) {
    for (unsigned seed : Seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScene random(seed);
        random.addSpheres(250, 10);
        random.addSquares(50, 10);
        const Scene& scene = random.builder.prepared();
        std::vector<SplitPlane> planes;
        collectPlanes(scene.bspTree->root.get(), planes);
        ASSERT_FALSE(planes.empty());
        int hits = 0;
        for (const SplitPlane& p : planes) {
            for (const Ray& ray : random.raysOnPlane(p, 8)) {
                hits += expectSameHit(scene, ray);
            }
            if (HasFailure()) {
                return;
            }
        }
        EXPECT_GT(hits, 0);
    }
}

TEST(BspTreeTest, CoincidentAndPlaneTouchingObjectsAgreeWithTheLoop) {
    // The scene box is exactly (-8, -8, -8)..(8, 8, 8), so the first planes lie at 0 and the
    // next ones at -4 and 4. Spheres touch those planes exactly or within the overlap slack,
    // and piles of identical spheres share one box.
    for (unsigned seed : Seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScene random(seed);
        SceneBuilder& b = random.builder;
        b.sphere({-7, -7, -7}, 1, MaterialRecipe().diffuse(grey(1)));
        b.sphere({7, 7, 7}, 1, MaterialRecipe().diffuse(grey(1)));
        const double planes[] = {-4, 0, 4};
        for (int n = 0; n < 120; ++n) {
            const double r = random.uniform(0.1, 1);
            Vec3 c = random.point(6.5);
            const int axis = n % 3;
            const double plane = planes[(n / 3) % 3];
            const double gap = (n / 9) % 3 == 0 ? 0 : ((n / 9) % 3 == 1 ? 0.000005 : -0.000005);
            c[axis] = plane + (n % 2 == 0 ? r + gap : -r - gap);
            b.sphere(c, r, MaterialRecipe().diffuse(grey(1)));
        }
        for (int pile = 0; pile < 4; ++pile) {
            const Vec3 c = random.point(6);
            for (int k = 0; k < 6 + 5 * pile; ++k) {
                b.sphere(c, 0.75, MaterialRecipe().diffuse(grey(1)));
            }
        }
        // Squares lying in the split planes themselves.
        b.square(translation({0, 1, 2}) * rotation({0, 1, 0}, 90) * scaling({3, 3, 1}),
                 MaterialRecipe());
        b.square(translation({1, 4, -2}) * rotation({1, 0, 0}, 90) * scaling({3, 3, 1}),
                 MaterialRecipe());
        const Scene& scene = b.prepared();
        EXPECT_EQ(Vec3(-8, -8, -8), scene.sceneBounds.min);
        EXPECT_EQ(Vec3(8, 8, 8), scene.sceneBounds.max);

        std::vector<SplitPlane> splits;
        collectPlanes(scene.bspTree->root.get(), splits);
        for (const SplitPlane& p : splits) {
            for (const Ray& ray : random.raysOnPlane(p, 8)) {
                expectSameHit(scene, ray);
            }
        }
        for (int n = 0; n < 3000; ++n) {
            expectSameHit(scene, random.ray(scene, 12));
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST(BspTreeTest, LargeScenesAndSharedTransformsAgreeWithTheLoop) {
    // Enough objects for the tree and the search hierarchy to be built on several threads,
    // some of them placed by one shared transform node, as the faces of a mesh are.
    const unsigned seed = 31337;
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomScene random(seed);
    SceneBuilder& b = random.builder;
    for (int i = 0; i < 20000; ++i) {
        b.sphere(random.point(30), random.uniform(0.02, 0.3), MaterialRecipe());
    }
    Scene& scene = *b.scene;
    for (int cluster = 0; cluster < 3; ++cluster) {
        Transform* node = scene.getTransformRoot()->makeChild(
            translation(random.point(20)) * rotation(random.direction(), 30) *
            scaling({1.5, 0.5, 1}));
        for (int k = 0; k < 30; ++k) {
            // Squares and spheres alternate under the same node, so the leaf walk switches
            // between shared and fresh mappings of the ray.
            const Mat4 local = translation(random.point(3));
            Transform* own = node->makeChild(local);
            auto sphere = std::make_unique<Sphere>(&scene, std::make_unique<Material>());
            sphere->setTransform(k % 2 == 0 ? node : own);
            sphere->updateWorldBounds();
            scene.addObject(std::move(sphere));
            auto square = std::make_unique<Square>(&scene, std::make_unique<Material>());
            square->setTransform(node);
            square->updateWorldBounds();
            scene.addObject(std::move(square));
        }
    }
    b.prepared();
    int hits = 0;
    for (int n = 0; n < 500; ++n) {
        hits += expectSameHit(scene, random.ray(scene, 35));
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(hits, 200);
}

TEST(BspTreeTest, OriginOnTheFirstSplitPlaneSeesEverySphereOfARow) {
    // Seven spheres at x = -3 .. 3: the scene box is symmetric about x = 0, where the root
    // splits, and every ray from the origin starts on that plane. Each must still reach the
    // sphere it aims at, on either side of the plane.
    SceneBuilder b;
    std::vector<const Sphere*> spheres;
    for (int k = -3; k <= 3; ++k) {
        spheres.push_back(&b.sphere({double(k), 0, -8}, 0.45, MaterialRecipe().emissive(grey(1))));
    }
    const Scene& scene = b.prepared();
    ASSERT_TRUE(scene.bspTree->root->left) << "seven objects are split";
    EXPECT_EQ(0.0, scene.bspTree->root->left->bounds.max.x);
    for (int k = -3; k <= 3; ++k) {
        SCOPED_TRACE("sphere at x = " + std::to_string(k));
        const Ray ray({0, 0, 0}, normalize({double(k), 0, -8}));
        Intersection hit;
        ASSERT_TRUE(scene.intersectWithTree(ray, hit));
        EXPECT_EQ(spheres[k + 3], hit.object);
        expectSameHit(scene, ray);
    }
}

TEST(BspTreeTest, SmallListsStayLeaves) {
    struct Case {
        const char* name;
        int objects;
        bool split;
    };
    const Case cases[] = {{"one", 1, false}, {"five", 5, false}, {"six", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder b;
        for (int k = 0; k < c.objects; ++k) {
            b.sphere({3.0 * k, 0, 0}, 1, MaterialRecipe());
        }
        const Scene& scene = b.prepared();
        const BspNode& root = *scene.bspTree->root;
        EXPECT_EQ(c.split, root.left != nullptr);
        if (!c.split) {
            EXPECT_EQ(size_t(c.objects), root.objects.size());
        }
        for (int k = 0; k < c.objects; ++k) {
            expectSameHit(scene, Ray({3.0 * k, 0, 5}, {0, 0, -1}));
        }
    }
}

TEST(BspTreeTest, SplitsAtTheCellMidpointAndKeepsListOrder) {
    SceneBuilder b;
    // Box x from -1 to 15: the root splits at x = 7.
    std::vector<const Sphere*> s;
    s.push_back(&b.sphere({0, 0, 0}, 1, MaterialRecipe()));
    s.push_back(&b.sphere({6, 0, 0}, 1, MaterialRecipe()));         // touches x = 7 exactly
    s.push_back(&b.sphere({5.999995, 0, 0}, 1, MaterialRecipe()));  // within the slack of it
    s.push_back(&b.sphere({5.9999, 0, 0}, 1, MaterialRecipe()));    // clearly left of it
    s.push_back(&b.sphere({8.0001, 0, 0}, 1, MaterialRecipe()));    // clearly right of it
    s.push_back(&b.sphere({14, 0, 0}, 1, MaterialRecipe()));
    const Scene& scene = b.prepared();
    const BspNode& root = *scene.bspTree->root;
    ASSERT_TRUE(root.left);
    EXPECT_EQ(7.0, root.left->bounds.max.x);
    EXPECT_EQ(7.0, root.right->bounds.min.x);
    EXPECT_EQ(-1.0, root.left->bounds.min.x);
    EXPECT_EQ(15.0, root.right->bounds.max.x);
    EXPECT_EQ(scene.sceneBounds.max.y, root.left->bounds.max.y) << "other axes unchanged";

    const std::vector<const Geometry*> left(root.left->objects.begin(), root.left->objects.end());
    const std::vector<const Geometry*> right(root.right->objects.begin(),
                                             root.right->objects.end());
    EXPECT_EQ((std::vector<const Geometry*>{s[0], s[1], s[2], s[3]}), left);
    EXPECT_EQ((std::vector<const Geometry*>{s[1], s[2], s[4], s[5]}), right);
}

TEST(BspTreeTest, CoincidentObjectsStopAtDepthThirteen) {
    // Piles too large for a leaf can never be separated; splitting ends at the depth limit and
    // the deepest leaf lists the whole pile. Of equal hits the earliest object wins, also in a
    // leaf crowded enough to be searched through its own hierarchy.
    for (int count : {6, 8, 12, 40}) {
        SCOPED_TRACE(std::to_string(count) + " coincident spheres");
        SceneBuilder b;
        std::vector<const Sphere*> pile;
        for (int k = 0; k < count; ++k) {
            pile.push_back(&b.sphere({1, 2, 3}, 1, MaterialRecipe()));
        }
        // A smaller sphere inside the pile, added last, is hit first from inside the pile.
        const Sphere* core = &b.sphere({1, 2, 3}, 0.5, MaterialRecipe());
        const Scene& scene = b.prepared();
        TreeShape shape;
        measure(scene.bspTree->root.get(), 0, shape);
        EXPECT_EQ(13, shape.deepestLeaf);
        EXPECT_EQ(size_t(count + 1), shape.largestLeaf);
        Intersection hit;
        ASSERT_TRUE(scene.intersectWithTree(Ray({1, 2, 10}, {0, 0, -1}), hit));
        EXPECT_EQ(pile[0], hit.object) << "of equal hits the first in the list wins";
        EXPECT_DOUBLE_EQ(6, hit.t);
        ASSERT_TRUE(scene.intersectWithTree(Ray({1, 2, 3.75}, {0, 0, -1}), hit));
        EXPECT_EQ(core, hit.object);
        EXPECT_DOUBLE_EQ(0.25, hit.t);
        ASSERT_TRUE(scene.intersectWithTree(Ray({1, 2, 3}, {0, 0, 1}), hit));
        EXPECT_EQ(core, hit.object) << "from the centre the core's far side comes first";
        EXPECT_DOUBLE_EQ(0.5, hit.t);
    }
}

TEST(BspTreeTest, EmptyTreeReportsNothing) {
    BspTree tree;
    const std::vector<const Geometry*> none;
    tree.build(none, 13, 5, Bounds());
    ASSERT_TRUE(tree.root);
    EXPECT_TRUE(tree.root->objects.empty());
    EXPECT_FALSE(tree.root->left);
    Intersection hit;
    EXPECT_FALSE(tree.root->intersect(Ray({0, 0, 5}, {0, 0, -1}), hit, -1e308, 1e308));

    // Rebuilding replaces the old nodes.
    SceneBuilder b;
    b.sphere({0, 0, 0}, 1, MaterialRecipe());
    const Scene& scene = b.prepared();
    tree.build(scene.boundedObjects, 13, 5, scene.sceneBounds);
    EXPECT_EQ(1u, tree.root->objects.size());
    EXPECT_TRUE(tree.root->intersect(Ray({0, 0, 5}, {0, 0, -1}), hit, -1e308, 1e308));
    tree.build(none, 13, 5, Bounds());
    EXPECT_TRUE(tree.root->objects.empty());
}

}  // namespace

TEST(BspTreeTest, LopsidedScenesAgreeWithTheLoop) {
    // Spheres growing geometrically along a line: the cheapest splits peel off the largest
    // ones, so the search hierarchy is deep on one side and its boxes differ in size by
    // orders of magnitude. A large floor adds the box that covers all the others.
    const unsigned seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomScene random(seed);
    SceneBuilder& b = random.builder;
    double x = 0.5;
    for (int k = 0; k < 160; ++k) {
        b.sphere({x, 0.3 * (k % 3), -0.2 * (k % 5)}, 0.02 * x, MaterialRecipe());
        x *= 1.08;
    }
    b.square(translation({0, -1, 0}) * rotation({1, 0, 0}, -90) * scaling({3000, 3000, 1}),
             MaterialRecipe());
    const Scene& scene = b.prepared();
    int hits = 0;
    for (int n = 0; n < 4000; ++n) {
        const Vec3 origin(random.uniform(-5, x), random.uniform(-3, 30), random.uniform(-30, 30));
        const Vec3 target(random.uniform(0, x), random.uniform(-1, 1), random.uniform(-1, 1));
        const Vec3 d = target - origin;
        if (length(d) == 0) {
            continue;
        }
        hits += expectSameHit(scene, Ray(origin, normalize(d)));
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(hits, 2000);
}
