// Tests of the vector and matrix types: defaults, products, transpose and pivoting inversion.
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/printers.h"

namespace {

// The singular cases put it on the diagonal. A comparison with it is false, even with itself, so a
// pivot check that only asks whether the pivot equals zero would let it through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A tolerance of 0 asks for equal values, though 0.0 and -0.0 still match. A not-a-number element
// fails at any tolerance, because its difference is never within the bound. Failures do not stop
// the loops, so one run lists each wrong element.
void expectMatNear(const Mat3& expected, const Mat3& actual, double tol) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(expected[i][j], actual[i][j], tol) << "element " << i << "," << j;
        }
    }
}

void expectMatNear(const Mat4& expected, const Mat4& actual, double tol) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(expected[i][j], actual[i][j], tol) << "element " << i << "," << j;
        }
    }
}

// The inverse tests pass a bare Mat4() as the expected identity, so they rest on the defaults
// checked here.
TEST(VectorTest, DefaultsAreZeroAndMatricesIdentity) {
    const Vec3 v;
    const Vec4 w;
    EXPECT_EQ(Vec3(0, 0, 0), v);
    EXPECT_EQ(0, w.x + w.y + w.z + w.w);
    const Mat3 m3;
    const Mat4 m4;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The loops run to 4 for the larger matrix; this guard keeps the indices inside the 3
            // by 3 one.
            if (i < 3 && j < 3) {
                EXPECT_EQ(i == j ? 1.0 : 0.0, m3[i][j]);
            }
            EXPECT_EQ(i == j ? 1.0 : 0.0, m4[i][j]);
        }
    }
}

TEST(VectorTest, ArithmeticAndExactEquality) {
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3. Small integers are exact in a
    // double, so no tolerance is needed.
    EXPECT_EQ(Vec3(-3, 6, -3), cross(Vec3(1, 2, 3), Vec3(4, 5, 6)));
    EXPECT_EQ(Vec3(0, 0, 1), cross(Vec3(1, 0, 0), Vec3(0, 1, 0)));  // right-handed
    EXPECT_EQ(32.0, dot(Vec3(1, 2, 3), Vec3(4, 5, 6)));
    EXPECT_EQ(Vec3(4, 10, 18), componentProduct(Vec3(1, 2, 3), Vec3(4, 5, 6)));
    // The length is 5, and the match is exact: 3.0 / 5 rounds to the same double as 0.6, whereas 3
    // * (1.0 / 5) gives 0.6000000000000001. Normalizing through a reciprocal would fail here.
    EXPECT_EQ(Vec3(0.6, 0, 0.8), normalize(Vec3(3, 0, 4)));
    EXPECT_TRUE(Vec3(1, 2, 3) == Vec3(1, 2, 3));
    // nextafter gives the closest double above 3, so equality must not absorb even one rounding
    // step.
    EXPECT_FALSE(Vec3(1, 2, 3) == Vec3(1, 2, std::nextafter(3.0, 4.0)));

    // The zero vector has length 0, and 0 / 0 is not-a-number in each component. Callers get that
    // back instead of an exception or a zero vector.
    const Vec3 zero = normalize(Vec3());
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));

    // A true division: 1/3 is not exactly representable, so multiplying by it would differ.
    Vec3 v(1, 1, 1);
    v /= 3;
    EXPECT_EQ(1.0 / 3, v.x);

    const Vec4 a(1, -2, 3, -4), b(-1, 2, 5, -8);
    // -1 - 4 + 15 + 32 = 42.
    EXPECT_EQ(1 * -1 + -2 * 2 + 3 * 5 + -4 * -8, dot(a, b));
    // The smaller values come from b, a, a, b in turn, so picking one whole operand cannot pass.
    // The fourth component is checked apart because xyz() leaves it out.
    const Vec4 lo = componentMin(a, b), hi = componentMax(a, b);
    EXPECT_EQ(Vec3(-1, -2, 3), lo.xyz());
    EXPECT_EQ(-8, lo.w);
    EXPECT_EQ(Vec3(1, 2, 5), hi.xyz());
    EXPECT_EQ(-4, hi.w);
}

TEST(MatrixTest, ProductsApplyTheRightFactorFirst) {
    const Mat4 translate({1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    const Mat4 scale({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1});
    // translate * scale scales first: (1, 1, 1) -> (2, 3, 4) -> (7, 3, 4).
    EXPECT_EQ(Vec3(7, 3, 4), transformPoint(translate * scale, Vec3(1, 1, 1)));
    // The reverse order moves first: (1, 1, 1) -> (6, 1, 1) -> (12, 3, 4), so the offset of 5 is
    // scaled as well.
    EXPECT_EQ(Vec3(12, 3, 4), transformPoint(scale * translate, Vec3(1, 1, 1)));

    const Mat4 a({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    const Mat4 b({2, 0, 1, 0}, {0, 1, 0, 3}, {1, 0, 0, 1}, {0, 2, 1, 0});
    // Row 1 of a times each column of b: (5*2 + 7*1, 6*1 + 8*2, 5*1 + 8*1, 6*3 + 7*1).
    const Mat4 ab = a * b;
    EXPECT_EQ(17, ab[1][0]);
    EXPECT_EQ(22, ab[1][1]);
    EXPECT_EQ(13, ab[1][2]);
    EXPECT_EQ(25, ab[1][3]);

    const Mat3 p({1, 2, 0}, {0, 1, 0}, {0, 0, 3});
    const Mat3 q({0, 1, 0}, {1, 0, 0}, {0, 0, 1});
    const Mat3 pq = p * q;
    // Row 0 of p is (1, 2, 0), giving 1 * (0, 1, 0) + 2 * (1, 0, 0) = (2, 1, 0). With the factors
    // exchanged, row 0 would be (0, 1, 0).
    EXPECT_EQ(Vec3(2, 1, 0), pq[0]);
    EXPECT_EQ(Vec3(1, 0, 0), pq[1]);
    // M * v dots each row with v.
    EXPECT_EQ(Vec3(-2, -2, -2), Mat3({1, 2, 3}, {4, 5, 6}, {7, 8, 9}) * Vec3(1, 0, -1));
    // The first component is 1*1 + 2*2 + 3*3 + 4*4 = 30, the last 13 + 28 + 45 + 64 = 150.
    const Vec4 r = a * Vec4(1, 2, 3, 4);
    EXPECT_EQ(Vec3(30, 70, 110), r.xyz());
    EXPECT_EQ(150, r.w);
}

TEST(MatrixTest, TransposeUpperBlockAndPointMapping) {
    const Mat3 m({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    const Mat3 t = transpose(m);
    EXPECT_EQ(Vec3(1, 4, 7), t[0]);
    EXPECT_EQ(Vec3(3, 6, 9), t[2]);
    // Columns count from 0, so column 1 is the middle one.
    EXPECT_EQ(Vec3(2, 5, 8), m.column(1));

    const Mat4 a({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    const Mat3 u = upper3x3(a);
    EXPECT_EQ(Vec3(1, 2, 3), u[0]);
    EXPECT_EQ(Vec3(9, 10, 11), u[2]);

    // A fourth row of (0, 0, 1, 0) would give w = z; the point is still not divided by it.
    const Mat4 projective({1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 1, 0});
    // The result is the point plus the last column, (2 + 1, 3 + 2, 4 + 3). Dividing by w = 4 would
    // give (0.75, 1.25, 1.75).
    EXPECT_EQ(Vec3(3, 5, 7), transformPoint(projective, Vec3(2, 3, 4)));
}

TEST(MatrixTest, InverseOfInvertibleMatrices) {
    struct Case {
        const char* name;
        Mat4 m;
    };
    // In the last case, eliminating with 1e-20 would turn the second diagonal element into 1 -
    // 1e20, which rounds to -1e20 and loses the 1 for good. Keep the diagonal matrix first: the
    // exact checks after the loop use cases[0].
    const Case cases[] = {
        {"diagonal", Mat4({2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 1})},
        {"affine with translation",
         Mat4({0, -2, 0, 1}, {3, 0, 0, -2}, {0, 0, 0.5, 7}, {0, 0, 0, 1})},
        // A zero in the first pivot position: only a row swap makes this invertible.
        {"needs pivoting", Mat4({0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0})},
        {"dense", Mat4({4, 7, 2, 3}, {0, 5, 0, 1}, {1, 0, 6, 0}, {2, 1, 3, 9})},
        // Partial pivoting keeps this stable; naive elimination with the 1e-20 pivot would not.
        {"tiny leading element", Mat4({1e-20, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat4 inv = inverse(c.m);
        // Both orders are checked against the identity, so an error that shows on one side only is
        // still caught.
        expectMatNear(Mat4(), c.m * inv, 1e-12);
        expectMatNear(Mat4(), inv * c.m, 1e-12);
    }

    // The diagonal holds powers of two, whose reciprocals are exact, so these comparisons need no
    // tolerance.
    const Mat4 diag = inverse(cases[0].m);
    EXPECT_EQ(0.5, diag[0][0]);
    EXPECT_EQ(0.25, diag[1][1]);
    EXPECT_EQ(0.125, diag[2][2]);

    // The zero in the top left corner forces a row swap in the smaller size too. The values are
    // again powers of two, hence the tolerance of 0.
    const Mat3 m3({0, 0, 2}, {0, 4, 0}, {8, 0, 0});
    const Mat3 inv3 = inverse(m3);
    expectMatNear(Mat3({0, 0, 0.125}, {0, 0.25, 0}, {0.5, 0, 0}), inv3, 0);
    EXPECT_EQ(Vec3(0, 0, 2), m3[0]) << "the argument is left unchanged";
}

// Both permutations are single cycles and not symmetric, so handing back the input, or undoing row
// swaps in the wrong order, gives a different matrix.
TEST(MatrixTest, PermutationInvertsToItsTranspose) {
    const Mat3 p3({0, 0, 1}, {1, 0, 0}, {0, 1, 0});
    expectMatNear(transpose(p3), inverse(p3), 0);
    const Mat4 p4({0, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0});
    const Mat4 inv = inverse(p4);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(p4[j][i], inv[i][j]);
        }
    }
}

// 1e-300 is tiny but not zero, and its reciprocal 1e300 still fits in a double. A threshold on the
// pivot would reject these matrices. The second one puts the small value in the third pivot, so
// later steps are covered as well.
TEST(MatrixTest, NoToleranceOnSmallPivots) {
    const Mat3 tiny({1e-300, 0, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_DOUBLE_EQ(1e300, inverse(tiny)[0][0]);
    const Mat4 tiny4({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1e-300, 0}, {0, 0, 0, 1});
    EXPECT_DOUBLE_EQ(1e300, inverse(tiny4)[2][2]);
}

TEST(MatrixTest, SingularMatricesRaise) {
    struct Case3 {
        const char* name;
        Mat3 m;
    };
    // With no tolerance, singular means a pivot of exactly zero or not-a-number. In "dependent
    // rows" the second row is twice the first; the factor 2 or 0.5 is exact, so elimination leaves
    // a true zero, and it only turns up at the second pivot.
    const Case3 cases3[] = {
        {"zero first column", Mat3({0, 1, 2}, {0, 3, 4}, {0, 5, 6})},
        {"zero matrix", Mat3({0, 0, 0}, {0, 0, 0}, {0, 0, 0})},
        {"scale by zero", Mat3({0, 0, 0}, {0, 1, 0}, {0, 0, 1})},
        {"dependent rows", Mat3({1, 2, 3}, {2, 4, 6}, {0, 0, 1})},
        {"not-a-number pivot", Mat3({NaN, 0, 0}, {0, 1, 0}, {0, 0, 1})},
        {"not-a-number later pivot", Mat3({1, 0, 0}, {0, 1, 0}, {0, 0, NaN})},
    };
    for (const Case3& c : cases3) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(inverse(c.m), SingularMatrixException);
    }

    struct Case4 {
        const char* name;
        Mat4 m;
    };
    // In "zero last column" the first three pivots are 1 and only the fourth is zero, so the check
    // has to cover the final step too.
    const Case4 cases4[] = {
        {"zero first column", Mat4({0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 1, 1, 1})},
        {"zero row", Mat4({1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1})},
        {"zero last column", Mat4({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 0})},
        {"not-a-number pivot", Mat4({1, 0, 0, 0}, {0, NaN, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1})},
    };
    for (const Case4& c : cases4) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(inverse(c.m), SingularMatrixException);
    }
}

}  // namespace
