// The flat sweep over short lists of spheres and boxes under every kind of node finds exactly
// the hit of the plain loop, ray by ray: object, t and normal to the bit, ties to the earlier
// object, rays that start on an object included, on every instruction-set path.
#include "scene/accel/flat_sweep.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scene/accel/node_test.h"
#include "scene/accel/simd_path.h"
#include "scene/scene.h"
#include "scene/shapes/box.h"
#include "scene/shapes/sphere.h"
#include "support/random_draws.h"
#include "support/scene_builder.h"
#include "support/seed.h"

namespace {

using testing_support::MaterialRecipe;
using testing_support::rotation;
using testing_support::scaling;
using testing_support::seedTrace;
using testing_support::translation;

std::string describe(const Ray& ray) { return "ray " + testing_support::describeRay(ray); }

/// What the comparisons saw, so that a test can tell it reached the cases it is about.
struct Tally {
    int hits = 0;
    int ties = 0;  ///< hits whose object has a twin hit at the same t
};

/// A short list of unit spheres and unit boxes, each under a node of its own or sharing one
/// with the object before it: translated, rotated, scaled unevenly, sheared, some mirrored;
/// every so often an object is repeated in the very same place (a twin that every ray hits at
/// the same t as the original).
class SmallScene : public testing_support::RandomDraws {
public:
    explicit SmallScene(unsigned seed) : RandomDraws(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    Mat4 placement() {
        Mat4 m = translation(point(4));
        switch (below(5)) {
            case 0:  // translated only
                break;
            case 1:  // uniform scale
                m = m * scaling(testing_support::grey(uniform(0.2, 2)));
                break;
            case 2:  // rotated and scaled unevenly
                m = m * rotation(direction(), uniform(0, 360)) *
                    scaling({uniform(0.1, 2.5), uniform(0.1, 2.5), uniform(0.1, 2.5)});
                break;
            case 3: {  // sheared
                const double a = uniform(-1.5, 1.5), b = uniform(-1.5, 1.5), c = uniform(-1, 1);
                m = m * rotation(direction(), uniform(0, 360)) *
                    Mat4({1, a, b, 0}, {0, 1, c, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}) *
                    scaling({uniform(0.3, 2), uniform(0.3, 2), uniform(0.3, 2)});
                break;
            }
            default:  // mirrored
                m = m * rotation(direction(), uniform(0, 360)) * scaling({-uniform(0.3, 2), 1, 1});
                break;
        }
        return m;
    }

    /// count objects; returns the prepared scene.
    const Scene& build(int count) {
        Transform* node = nullptr;
        for (int k = 0; k < count; ++k) {
            const int kind = below(8);
            if (node == nullptr || kind >= 2) {
                node = scene->getTransformRoot()->makeChild(placement());
            } else if (kind == 1) {
                // Same place, own node: the same matrices worked out again.
                node = scene->getTransformRoot()->makeChild(node->matrix);
            }  // kind 0: the node of the object before
            std::unique_ptr<Geometry> g;
            if (below(2) == 0) {
                g = std::make_unique<Sphere>(
                    scene.get(), std::make_unique<Material>(MaterialRecipe().diffuse({1, 0, 0})));
            } else {
                g = std::make_unique<Box>(
                    scene.get(), std::make_unique<Material>(MaterialRecipe().diffuse({0, 1, 0})));
            }
            g->setTransform(node);
            shapes.push_back(g.get());
            scene->addObject(std::move(g));
        }
        scene->prepareScene(accel::buildHitSearch);
        return *scene;
    }

    /// A point on the surface of the object, in world coordinates: on the unit sphere, or on a
    /// face, edge or corner of the unit box.
    Vec3 onSurface(const Geometry& g) {
        Vec3 local;
        if (dynamic_cast<const Sphere*>(&g) != nullptr) {
            local = direction();
        } else {
            local = point(0.5);
            const int axis = below(3);
            local[axis] = below(2) == 0 ? -0.5 : 0.5;
            if (below(4) == 0) {
                local[(axis + 1) % 3] = below(2) == 0 ? -0.5 : 0.5;
            }
        }
        return transformPoint(g.transform->matrix, local);
    }

    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    std::vector<const Geometry*> shapes;
};

/// The sweep and the loop agree on whether, what, where and with which normal the ray hits,
/// whether or not the search is told which object the ray starts on.
void expectSameHit(const Scene& scene, const Ray& ray, const Geometry* startsOn, Tally& tally) {
    Intersection loop;
    const bool byLoop = scene.intersectWithLoop(ray, loop);
    for (const Geometry* hint : {startsOn, static_cast<const Geometry*>(nullptr)}) {
        Intersection fast;
        const bool bySweep = scene.intersectWithHierarchy(ray, fast, hint);
        ASSERT_EQ(byLoop, bySweep) << describe(ray);
        if (!byLoop) {
            continue;
        }
        EXPECT_EQ(loop.object, fast.object) << describe(ray);
        EXPECT_EQ(loop.t, fast.t) << describe(ray);
        EXPECT_EQ(loop.N, fast.N) << describe(ray);
        if (hint == nullptr) {
            break;
        }
    }
    if (!byLoop) {
        return;
    }
    ++tally.hits;
    for (const auto& g : scene.objects) {
        Intersection other;
        if (g.get() != loop.object && g->intersect(ray, other) && other.t == loop.t) {
            ++tally.ties;
            break;
        }
    }
}

Tally checkScenes(const std::vector<unsigned>& seeds) {
    Tally tally;
    for (unsigned seed : seeds) {
        for (int count : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 24, 31, 32}) {
            SCOPED_TRACE(std::to_string(count) + " objects, " + seedTrace(seed));
            SmallScene random(seed * 131 + static_cast<unsigned>(count));
            const Scene& scene = random.build(count);
            EXPECT_NE(nullptr, dynamic_cast<const accel::FlatSweep*>(scene.hitSearch.get()));
            for (int n = 0; n < 150; ++n) {
                // From anywhere, half of them aimed at an object's centre.
                const Vec3 origin = random.point(8);
                const Geometry& target = *random.shapes[random.below(count)];
                const Vec3 centre = transformPoint(target.transform->matrix, Vec3());
                const Vec3 d = n % 2 == 0 ? random.direction() : normalize(centre - origin);
                expectSameHit(scene, Ray(origin, d), nullptr, tally);
                // From a point on an object, as reflected, refracted and shadow rays start,
                // with a direction of unit length or not.
                const Geometry& on = *random.shapes[random.below(count)];
                const double length = n % 3 == 0 ? random.uniform(0.1, 5) : 1;
                expectSameHit(scene, Ray(random.onSurface(on), length * random.direction()), &on,
                              tally);
                if (::testing::Test::HasFailure()) {
                    return tally;
                }
            }
        }
    }
    return tally;
}

std::vector<unsigned> seeds() {
    if (std::getenv("ORV_TEST_SEED") != nullptr) {
        return {static_cast<unsigned>(testing_support::testSeed(0))};
    }
    return {3, 2027, 31337};
}

class FlatSweepPathTest : public ::testing::TestWithParam<accel::NodeTestPath> {
protected:
    void SetUp() override {
        previous = accel::nodeTestPath();
        previousWide = accel::wideFlatSweep();
        accel::forceNodeTestPath(GetParam());
    }
    void TearDown() override {
        accel::forceNodeTestPath(previous);
        accel::forceWideFlatSweep(previousWide);
    }

private:
    accel::NodeTestPath previous = accel::NodeTestPath::Portable;
    bool previousWide = false;
};

TEST_P(FlatSweepPathTest, SpheresAndBoxesUnderAnyNodeAgreeWithTheLoop) {
    // The AVX2 walk sweeps the exact boxes instead where the processor has AVX-512F: both.
    for (bool wide : {false, true}) {
        accel::forceWideFlatSweep(wide);
        if (wide && !accel::wideFlatSweep()) {
            continue;
        }
        SCOPED_TRACE(wide ? "exact boxes eight wide" : "single-precision boxes");
        const Tally tally = checkScenes(seeds());
        if (::testing::Test::HasFailure()) {
            return;
        }
        EXPECT_GT(tally.hits, 5000) << "most rays hit something";
        EXPECT_GT(tally.ties, 700) << "twins hit at the same t go to the earlier";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FlatSweepPathTest,
                         ::testing::Values(accel::NodeTestPath::Avx2, accel::NodeTestPath::Sse2,
                                           accel::NodeTestPath::Portable),
                         testing_support::nodeTestPathName);

}  // namespace
