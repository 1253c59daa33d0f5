// Tests of the world-to-local mapping of rays against its plain formula, bit for bit: every
// query path and every picture depends on these exact values.
#include "scene/mapped_ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/printers.h"
#include "support/scene_builder.h"
#include "support/seed.h"

namespace {

using testing_support::rotation;
using testing_support::scaling;
using testing_support::seedTrace;
using testing_support::testSeed;
using testing_support::translation;

/// The same bits, or both not a number: which operand's not-a-number a sum passes on (and so
/// its sign) is the compiler's choice of operand order, and nothing reads it.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

bool sameBits(const Vec3& a, const Vec3& b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

/// A component of a test ray: mostly random, often one of the values that expose a change in
/// the order of operations or in the handling of zeros (those that cancel a translation of the
/// cases below included), now and then one that overflows or is not finite.
double component(std::mt19937_64& gen) {
    static const double special[] = {0.0,     -0.0,   1.0,      -1.0,      1e-300,      3e12,
                                     1.0 / 3, 1.5,    4.5,      -2.25,     -0.8,        1e300,
                                     -1e300,  5e-324, HUGE_VAL, -HUGE_VAL, std::nan("")};
    constexpr size_t count = sizeof special / sizeof special[0];
    std::uniform_real_distribution<double> u(-10, 10);
    switch (gen() % 8) {
        case 0:
        case 1:
            return special[gen() % count];
        case 2:
            // Finite specials only, so that most rays with them still map to numbers.
            return special[gen() % 14];
        default:
            return u(gen);
    }
}

/// A quarter turn about one axis with exact zeros and ones; axis 3 is the cyclic permutation
/// of the axes (two quarter turns).
Mat4 quarterTurn(int axis) {
    switch (axis) {
        case 0:
            return Mat4({1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1});
        case 1:
            return Mat4({0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1});
        case 2:
            return Mat4({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
        default:
            return Mat4({0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1});
    }
}

// Every node maps as the plain formula does, to the bit, for rays whose components
// are zeros of either sign, cancel the node's translation, overflow or are not finite: a
// change in the order of the terms, or a term left out, shows in the sign of a zero.
TEST(MappedRayTest, MappingIsThePlainFormulaToTheBit) {
    struct Case {
        const char* name;
        Mat4 local;
        /// Whether the inverse's zero translations are made negative zeros, with which a sum
        /// of zero keeps the sign the terms before it gave it.
        bool negativeZeroShift = false;
    };
    const Case cases[] = {
        {"identity", Mat4()},
        {"identity, negative zero shift", Mat4(), true},
        {"translation", translation({1.5, -2.25, 1.0 / 7})},
        {"translation with zeros", translation({0.0, 4.5, -0.0})},
        {"negative scale", translation({-4.5, 0.8, 0}) * scaling({-2, 0.5, -1.0 / 3})},
        {"tiny and huge scale", scaling({1e-200, 1e200, 1})},
        {"quarter turn about x", translation({0, 1.5, 0}) * quarterTurn(0) * scaling({2, 3, 4})},
        {"quarter turn about y", quarterTurn(1)},
        {"quarter turn about y, negative zero shift", quarterTurn(1), true},
        {"scale, negative zero shift", scaling({-2, 0.5, 3}), true},
        {"quarter turn about z", translation({1.5, 0, -2.25}) * quarterTurn(2)},
        {"two quarter turns", quarterTurn(3)},
        {"rotation about x",
         translation({1.5, 0, -0.7}) * rotation({1, 0, 0}, -90.0000001) * scaling({0.8, 0.8, 2.2})},
        {"rotation about y",
         translation({-4.5, 0.8, 2.1}) * rotation({0, 1, 0}, 37) * scaling({1.6, 0.3, 2.2})},
        {"rotation about z", rotation({0, 0, 1}, -113) * scaling({1e-3, 7, 1e4})},
        {"everything",
         translation({-4.5, 0.8, 2.1}) * rotation({0.6, 0, 0.8}, -113) * scaling({1e-3, 7, 1e4})},
    };
    const std::uint64_t seed = testSeed(811);
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 gen(seed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform root;
        Transform* node = root.makeChild(c.local);
        if (c.negativeZeroShift) {
            for (Vec4& row : node->inverse.row) {
                row.w = row.w == 0 ? -0.0 : row.w;
            }
        }
        for (int n = 0; n < 20000; ++n) {
            const Ray ray({component(gen), component(gen), component(gen)},
                          {component(gen), component(gen), component(gen)});
            const Vec3 o = transformPoint(node->inverse, ray.origin);
            const Vec3 e = transformPoint(node->inverse, ray.origin + ray.direction);
            Vec3 d = e - o;
            const double len = length(d);
            d /= len;
            const MappedRay mapped = MappedRay::map(*node, ray);
            if (!sameBits(o, mapped.ray.origin) || !sameBits(d, mapped.ray.direction) ||
                !sameBits(len, mapped.length) || mapped.node != node) {
                ADD_FAILURE() << "ray " << ::testing::PrintToString(ray.origin) << " "
                              << ::testing::PrintToString(ray.direction) << " maps to "
                              << ::testing::PrintToString(mapped.ray.origin) << " "
                              << ::testing::PrintToString(mapped.ray.direction) << " "
                              << mapped.length << ", the formula gives "
                              << ::testing::PrintToString(o) << " " << ::testing::PrintToString(d)
                              << " " << len;
                break;
            }
        }
    }
}

bool sameMapping(const MappedRay& a, const MappedRay& b) {
    return sameBits(a.ray.origin, b.ray.origin) && sameBits(a.ray.direction, b.ray.direction) &&
           sameBits(a.length, b.length) && a.node == b.node;
}

// Two nodes mapped at once give each node's single mapping to the bit, whichever pair of
// nodes (the same twice included) and whatever the ray; the cache, prepared with both, hands
// them out for either and keeps them as two single lookups would.
TEST(MappedRayTest, TwoAtOnceAreEachTheSingleMappingToTheBit) {
    Transform root;
    std::vector<const Transform*> nodes = {&root};
    const Mat4 locals[] = {
        translation({0.0, 4.5, -0.0}),
        translation({-4.5, 0.8, 0}) * scaling({-2, 0.5, -1.0 / 3}),
        scaling({1e-200, 1e200, 1}),
        translation({0, 1.5, 0}) * quarterTurn(0) * scaling({2, 3, 4}),
        quarterTurn(3),
        translation({-4.5, 0.8, 2.1}) * rotation({0.6, 0, 0.8}, -113) * scaling({1e-3, 7, 1e4}),
        Mat4({1, 3, 0, 0.5}, {0, 1, 0, 0}, {0.5, 0, -1, 2}, {0, 0, 0, 1}),
    };
    for (const Mat4& m : locals) {
        nodes.push_back(root.makeChild(m));
    }
    const std::uint64_t seed = testSeed(907);
    SCOPED_TRACE(seedTrace(seed));
    std::mt19937_64 gen(seed);
    for (int n = 0; n < 40000; ++n) {
        const Transform& a = *nodes[gen() % nodes.size()];
        const Transform& b = *nodes[gen() % nodes.size()];
        const Ray ray({component(gen), component(gen), component(gen)},
                      {component(gen), component(gen), component(gen)});
        MappedRay toA, toB;
        MappedRay::mapTwo(a, b, ray, toA, toB);
        const MappedRay singleA = MappedRay::map(a, ray);
        const MappedRay singleB = MappedRay::map(b, ray);
        if (!sameMapping(singleA, toA) || !sameMapping(singleB, toB)) {
            ADD_FAILURE() << "ray " << ::testing::PrintToString(ray.origin) << " "
                          << ::testing::PrintToString(ray.direction) << " maps into node a to "
                          << ::testing::PrintToString(toA.ray.direction) << " " << toA.length
                          << " (alone " << ::testing::PrintToString(singleA.ray.direction) << " "
                          << singleA.length << "), into b to "
                          << ::testing::PrintToString(toB.ray.direction) << " " << toB.length
                          << " (alone " << ::testing::PrintToString(singleB.ray.direction) << " "
                          << singleB.length << ")";
            return;
        }
        // Prepared fresh, or with one of the nodes already held: either way each node's own
        // mapping comes back.
        MappedRayCache cache(ray);
        if (n % 3 == 0) {
            cache.forNode(b);
        }
        cache.prepare(a, b);
        if (!sameMapping(singleA, cache.forNode(a)) || !sameMapping(singleB, cache.forNode(b))) {
            ADD_FAILURE() << "the prepared cache differs from single mappings at ray " << n;
            return;
        }
    }
}

}  // namespace
