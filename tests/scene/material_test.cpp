// Tests of the material record: defaults, copies and the blending arithmetic of mesh faces.
#include "scene/material.h"

#include <gtest/gtest.h>

#include "support/assertions.h"
#include "support/printers.h"

namespace {

// Gives each field a value that differs from its default and from the other fields, so that a copy
// or blend which drops or swaps a field shows up in a comparison.
Material sample() {
    Material m;
    m.emissive = Vec3(0.1, 0.2, 0.3);
    m.ambient = Vec3(0.4, 0.5, 0.6);
    m.specular = Vec3(1, 0, 0);
    m.diffuse = Vec3(1, 1, 1);
    m.reflective = Vec3(0, 0.5, 0);
    m.transmissive = Vec3(0, 0, 0.25);
    m.shininess = 0.5;
    m.index = 1.5;
    return m;
}

using testing_support::expectSameMaterial;

TEST(MaterialTest, Defaults) {
    const Material m;
    for (const Vec3& c :
         {m.emissive, m.ambient, m.specular, m.diffuse, m.reflective, m.transmissive}) {
        EXPECT_EQ(Vec3(0, 0, 0), c);
    }
    EXPECT_EQ(0.0, m.shininess);
    // The index is the one field whose default is not zero.
    EXPECT_EQ(1.0, m.index);
}

TEST(MaterialTest, CopiesEveryField) {
    const Material m = sample();
    const Material copy(m);
    expectSameMaterial(m, copy);
    // Constructed first and assigned afterwards, so that the assignment operator is exercised and
    // not the copy constructor used above.
    Material assigned;
    assigned = m;
    expectSameMaterial(m, assigned);
}

TEST(MaterialTest, ScalingCoversIndexAndShininess) {
    // Multiplying by 0.5 changes only the binary exponent, so the products equal the literals
    // below exactly and plain equality is enough.
    const Material half = 0.5 * sample();
    EXPECT_EQ(0.75, half.index);
    EXPECT_EQ(0.25, half.shininess);
    EXPECT_EQ(Vec3(0.5, 0.5, 0.5), half.diffuse);
    EXPECT_EQ(Vec3(0, 0.25, 0), half.reflective);
    EXPECT_EQ(Vec3(0, 0, 0.125), half.transmissive);
    EXPECT_EQ(Vec3(0.5, 0, 0), half.specular);
    EXPECT_EQ(Vec3(0.2, 0.25, 0.3), half.ambient);
    EXPECT_EQ(Vec3(0.05, 0.1, 0.15), half.emissive);
}

TEST(MaterialTest, WeightsSummingToOneGiveTheMaterialBack) {
    // A face blending three equal vertex materials with weights 0.25, 0.25 and 0.5: the index
    // is added like every other field, so it comes back as 1.5 and not as 3 or 1.
    const Material m = sample();
    // The sum starts from a scaled copy and not from a default Material, whose index of 1 would be
    // added in and give 2.5.
    Material blend = 0.25 * m;
    blend += 0.25 * m;
    blend += 0.5 * m;
    // The index adds up as 0.375 + 0.375 + 0.75 = 1.5. Weights such as 0.25 applied to 0.1 may
    // round in the sums, hence the comparison within a few units in the last place.
    EXPECT_DOUBLE_EQ(1.5, blend.index);
    EXPECT_DOUBLE_EQ(0.5, blend.shininess);
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(m.emissive[c], blend.emissive[c]);
        EXPECT_DOUBLE_EQ(m.ambient[c], blend.ambient[c]);
        EXPECT_DOUBLE_EQ(m.specular[c], blend.specular[c]);
        EXPECT_DOUBLE_EQ(m.diffuse[c], blend.diffuse[c]);
        EXPECT_DOUBLE_EQ(m.reflective[c], blend.reflective[c]);
        EXPECT_DOUBLE_EQ(m.transmissive[c], blend.transmissive[c]);
    }
}

}  // namespace
