// Matrix products, transpose and inversion.
#include "math/matrix.h"

#include <cmath>
#include <utility>

// Forms each product entry as the dot of a left row and a right column, so a * b applied to a
// column vector applies b first. Both inverse functions instantiate one elimination template,
// which works on copies and throws SingularMatrixException when a column offers no usable pivot.
Mat3 operator*(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.row[i][j] = dot(a.row[i], b.column(j));
        }
    }
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Vec4 col(b.row[0][j], b.row[1][j], b.row[2][j], b.row[3][j]);
            r.row[i][j] = dot(a.row[i], col);
        }
    }
    return r;
}

Mat3 transpose(const Mat3& m) { return Mat3(m.column(0), m.column(1), m.column(2)); }

Mat3 upper3x3(const Mat4& m) { return Mat3(m.row[0].xyz(), m.row[1].xyz(), m.row[2].xyz()); }

namespace {

// Shared by both sizes; M is Mat3 or Mat4, whose rows support operator[].
template <typename M, int N>
M invert(const M& m) {
    // a is reduced to the identity while b receives the same row operations, which turns b into
    // the inverse.
    M a = m;
    M b;  // identity
    for (int i = 0; i < N; ++i) {
        int p = i;
        for (int j = i + 1; j < N; ++j) {
            // Strict, so among rows of equal magnitude the upper one wins.
            if (std::fabs(a.row[j][i]) > std::fabs(a.row[p][i])) {
                p = j;
            }
        }
        std::swap(a.row[i], a.row[p]);
        std::swap(b.row[i], b.row[p]);
        // Copied out because the division loop overwrites a.row[i][i] when k reaches i.
        const double q = a.row[i][i];
        // NaN needs its own test, since it compares unequal to 0.0.
        if (q == 0.0 || std::isnan(q)) {
            throw SingularMatrixException();
        }
        for (int k = 0; k < N; ++k) {
            b.row[i][k] /= q;
            a.row[i][k] /= q;
        }
        for (int j = 0; j < N; ++j) {
            if (j == i) {
                continue;
            }
            // Saved for the same reason: the loop clears a.row[j][i] at k == i.
            const double f = a.row[j][i];
            for (int k = 0; k < N; ++k) {
                b.row[j][k] -= f * b.row[i][k];
                a.row[j][k] -= f * a.row[i][k];
            }
        }
    }
    return b;
}

}  // namespace

Mat3 inverse(const Mat3& m) { return invert<Mat3, 3>(m); }
Mat4 inverse(const Mat4& m) { return invert<Mat4, 4>(m); }
