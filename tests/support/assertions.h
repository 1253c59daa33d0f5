// Assertions the tests share: vectors within a tolerance, materials alike.
#pragma once

#include <gtest/gtest.h>

#include "math/vec.h"
#include "scene/material.h"
#include "support/printers.h"

namespace testing_support {

/// Expects every component of actual within tol of expected; what names the value in a failure.
inline void expectNear(const Vec3& expected, const Vec3& actual, double tol = 1e-12,
                       const char* what = "") {
    const std::string shown = testing::PrintToString(actual);
    EXPECT_NEAR(expected.x, actual.x, tol) << "x of " << what << " " << shown;
    EXPECT_NEAR(expected.y, actual.y, tol) << "y of " << what << " " << shown;
    EXPECT_NEAR(expected.z, actual.z, tol) << "z of " << what << " " << shown;
}

/// Expects two materials to hold the same coefficients, exactly.
inline void expectSameMaterial(const Material& a, const Material& b) {
    EXPECT_EQ(a.emissive, b.emissive);
    EXPECT_EQ(a.ambient, b.ambient);
    EXPECT_EQ(a.specular, b.specular);
    EXPECT_EQ(a.diffuse, b.diffuse);
    EXPECT_EQ(a.reflective, b.reflective);
    EXPECT_EQ(a.transmissive, b.transmissive);
    EXPECT_EQ(a.shininess, b.shininess);
    EXPECT_EQ(a.index, b.index);
}

}  // namespace testing_support
