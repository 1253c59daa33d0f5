// Row-major 3x3 and 4x4 matrices acting on column vectors, with Gauss-Jordan inversion.
#pragma once

#include "math/vec.h"

/// Raised by inverse() when a pivot is exactly zero or not a number; carries nothing.
class SingularMatrixException {};

struct Mat3 {
    Vec3 row[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    Mat3() = default;
    Mat3(const Vec3& r0, const Vec3& r1, const Vec3& r2) : row{r0, r1, r2} {}

    const Vec3& operator[](int i) const { return row[i]; }
    Vec3& operator[](int i) { return row[i]; }
    Vec3 column(int i) const { return {row[0][i], row[1][i], row[2][i]}; }
};

struct Mat4 {
    Vec4 row[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    Mat4() = default;
    Mat4(const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3) : row{r0, r1, r2, r3} {}

    const Vec4& operator[](int i) const { return row[i]; }
    Vec4& operator[](int i) { return row[i]; }
};

inline Vec3 operator*(const Mat3& m, const Vec3& v) {
    return {dot(m.row[0], v), dot(m.row[1], v), dot(m.row[2], v)};
}
inline Vec4 operator*(const Mat4& m, const Vec4& v) {
    return {dot(m.row[0], v), dot(m.row[1], v), dot(m.row[2], v), dot(m.row[3], v)};
}
/// Maps p with an implied w = 1 through rows 0 to 2; nothing is divided by w.
inline Vec3 transformPoint(const Mat4& m, const Vec3& p) {
    const Vec4 h(p.x, p.y, p.z, 1.0);
    return {dot(m.row[0], h), dot(m.row[1], h), dot(m.row[2], h)};
}

Mat3 operator*(const Mat3& a, const Mat3& b);
Mat4 operator*(const Mat4& a, const Mat4& b);
Mat3 transpose(const Mat3& m);
Mat3 upper3x3(const Mat4& m);
/// Gauss-Jordan elimination with partial pivoting and no tolerance.
Mat3 inverse(const Mat3& m);
/// Gauss-Jordan elimination with partial pivoting and no tolerance.
Mat4 inverse(const Mat4& m);
