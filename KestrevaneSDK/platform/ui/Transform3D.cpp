/*
 * Builds and combines 4x4 transforms for row vectors, so translation sits in the fourth row and
 * the left factor of a product applies first. The make functions start from the identity and fill
 * in the entries they need. concatenating does the matrix product through plain arrays, and
 * translatedBy, scaledBy and rotatedBy are built on it.
 */
#include "KestrevaneSDK/platform/ui/Transform3D.h"

#include <cmath>

namespace kestrevane::platform {

namespace {
using M = double[4][4];
void toArray(const Transform3D& t, M m) {
    const double v[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                          t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
    // Row by row: m23 is element 6 and goes to m[1][2].
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}
Transform3D fromArray(M m) {
    Transform3D t;
    double* v[16] = {&t.m11, &t.m12, &t.m13, &t.m14, &t.m21, &t.m22, &t.m23, &t.m24,
                     &t.m31, &t.m32, &t.m33, &t.m34, &t.m41, &t.m42, &t.m43, &t.m44};
    for (int i = 0; i < 16; ++i) *v[i] = m[i / 4][i % 4];
    return t;
}
} // namespace

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::makeRotation(double angle, double x, double y, double z) {
    const double len = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction and could not be normalised, so it gives no rotation.
    if (len == 0) return identity();
    x /= len;
    y /= len;
    z /= len;
    const double s = std::sin(angle), c = std::cos(angle), k = 1 - c;
    Transform3D t;
    // A quarter turn about z has s = 1, c = 0 and k = 1, so m12 = 1 and m21 = -1: the x axis turns
    // onto y.
    t.m11 = x * x * k + c;
    t.m12 = x * y * k + z * s;
    t.m13 = x * z * k - y * s;
    t.m21 = y * x * k - z * s;
    t.m22 = y * y * k + c;
    t.m23 = y * z * k + x * s;
    t.m31 = z * x * k + y * s;
    t.m32 = z * y * k - x * s;
    t.m33 = z * z * k + c;
    return t;
}

Transform3D Transform3D::makeAffine(const AffineTransform& a) {
    Transform3D t;
    t.m11 = a.a;
    t.m12 = a.b;
    t.m21 = a.c;
    t.m22 = a.d;
    t.m41 = a.tx;
    t.m42 = a.ty;
    return t;
}

bool Transform3D::isAffine() const {
    // Exact comparison, with no tolerance; a translation with tz = 5 sets m43 and is not affine.
    return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 &&
           m34 == 0 && m43 == 0 && m44 == 1;
}

// Entries outside the 2-D part are dropped, so check isAffine first when they matter.
AffineTransform Transform3D::affine() const { return {m11, m12, m21, m22, m41, m42}; }

Transform3D Transform3D::concatenating(const Transform3D& other) const {
    M a, b, r;
    toArray(*this, a);
    toArray(other, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
            r[i][j] = sum;
        }
    return fromArray(r);
}

Transform3D Transform3D::translatedBy(double tx, double ty, double tz) const {
    // The new step goes on the left and so acts before the existing transform: a scale by 2
    // translated by 10 in x gets m41 = 20.
    return makeTranslation(tx, ty, tz).concatenating(*this);
}
Transform3D Transform3D::scaledBy(double sx, double sy, double sz) const {
    return makeScale(sx, sy, sz).concatenating(*this);
}
Transform3D Transform3D::rotatedBy(double angle, double x, double y, double z) const {
    return makeRotation(angle, x, y, z).concatenating(*this);
}

} // namespace kestrevane::platform
