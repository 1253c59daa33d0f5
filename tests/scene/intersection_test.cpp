// Tests of the ray record and the hit record: the point along a ray and the own-material rules.
#include "scene/intersection.h"

#include <gtest/gtest.h>

#include <memory>

#include "scene/ray.h"
#include "scene/shapes/sphere.h"
#include "support/printers.h"

namespace {

TEST(RayTest, PointAlongTheRay) {
    // The direction has length 2, so t counts multiples of it and not scene units: t = 1 moves y
    // from 2 to 4, and t = -0.5 goes back to 1 instead of being clamped at the origin.
    const Ray ray({1, 2, 3}, {0, 2, 0});
    EXPECT_EQ(Vec3(1, 2, 3), ray.at(0));
    EXPECT_EQ(Vec3(1, 4, 3), ray.at(1)) << "the direction is not normalised";
    EXPECT_EQ(Vec3(1, 1, 3), ray.at(-0.5));
}

class IntersectionTest : public ::testing::Test {
protected:
    Sphere sphere{nullptr, std::make_unique<Material>()};
    Material own;
    Material other;

    // Red, green and blue mark the object's, the record's and the replacement material, so one
    // diffuse value tells which of them getMaterial() picked.
    void SetUp() override {
        sphere.material->diffuse = Vec3(1, 0, 0);
        own.diffuse = Vec3(0, 1, 0);
        other.diffuse = Vec3(0, 0, 1);
    }
    // A null material leaves the record's optional empty, so getMaterial() falls back to the red
    // material of the sphere.
    Intersection record(double t, const Material* material) {
        Intersection r;
        r.object = &sphere;
        r.t = t;
        r.N = Vec3(0, 0, 1);
        if (material) {
            r.setMaterial(*material);
        }
        return r;
    }
};

TEST_F(IntersectionTest, FreshRecordFallsBackToTheObjectMaterial) {
    Intersection fresh;
    EXPECT_EQ(nullptr, fresh.object);
    EXPECT_EQ(0.0, fresh.t);
    EXPECT_EQ(Vec3(), fresh.N);
    EXPECT_FALSE(fresh.material.has_value());
    fresh.object = &sphere;
    // Comparing addresses shows that the fallback hands out the object's own material by
    // reference, not an equal copy.
    EXPECT_EQ(&sphere.getMaterial(), &fresh.getMaterial());
}

TEST_F(IntersectionTest, OwnMaterialWinsAndIsReplaced) {
    Intersection r = record(1, &own);
    EXPECT_EQ(Vec3(0, 1, 0), r.getMaterial().diffuse);
    r.setMaterial(other);
    EXPECT_EQ(Vec3(0, 0, 1), r.getMaterial().diffuse);
    // The record holds a copy: changing the source afterwards does not reach it.
    other.diffuse = Vec3(9, 9, 9);
    EXPECT_EQ(Vec3(0, 0, 1), r.getMaterial().diffuse);
}

TEST_F(IntersectionTest, AssignmentCopyRules) {
    struct Case {
        const char* name;
        bool sourceHasMaterial;
        bool destinationHasMaterial;
    };
    const Case cases[] = {
        {"none over none", false, false},
        {"none over own: the destination drops its material", false, true},
        {"own over none: the destination gets a copy", true, false},
        {"own over own: overwritten field by field", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Intersection source = record(2.5, c.sourceHasMaterial ? &own : nullptr);
        Intersection destination = record(7, c.destinationHasMaterial ? &other : nullptr);
        // The destination starts with another normal and t = 7 against 2.5, so the checks below
        // pass only if the assignment really overwrites both.
        destination.N = Vec3(1, 0, 0);
        destination = source;
        EXPECT_EQ(source.t, destination.t);
        EXPECT_EQ(source.N, destination.N);
        EXPECT_EQ(source.object, destination.object);
        EXPECT_EQ(c.sourceHasMaterial, destination.material.has_value());
        // Without a source material the result must be the sphere's red; blue here would mean the
        // destination kept its stale material.
        const Vec3 expected = c.sourceHasMaterial ? own.diffuse : sphere.material->diffuse;
        EXPECT_EQ(expected, destination.getMaterial().diffuse);
        if (c.sourceHasMaterial) {
            EXPECT_NE(&*source.material, &*destination.material) << "a copy, never shared";
        }
    }
}

TEST_F(IntersectionTest, SelfAssignmentAndCopiesStayIndependent) {
    Intersection r = record(3, &own);
    const Intersection& alias = r;
    // Both sides are the same record, so an assignment that emptied its destination before reading
    // the source would lose the green material.
    r = alias;
    ASSERT_TRUE(r.material.has_value());
    EXPECT_EQ(Vec3(0, 1, 0), r.getMaterial().diffuse);
    EXPECT_EQ(3.0, r.t);

    // This goes through the copy constructor, which needs the same deep copy as assignment:
    // greying the copy must leave the original green.
    Intersection copy(r);
    copy.material->diffuse = Vec3(0.5, 0.5, 0.5);
    EXPECT_EQ(Vec3(0, 1, 0), r.getMaterial().diffuse);
}

}  // namespace
