#pragma once
// A 4x4 layer transform (row-vector convention, m11..m44). `m34` carries perspective
// (-1/eyeDistance). Rotations follow the platform's sign conventions.
#include "KestrevaneSDK/platform/ui/AffineTransform.h"

namespace kestrevane::platform {

struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static constexpr Transform3D identity() { return {}; }
    static Transform3D makeTranslation(double tx, double ty, double tz);
    static Transform3D makeScale(double sx, double sy, double sz);
    /// Rotation by `angle` radians about the axis (x, y, z).
    static Transform3D makeRotation(double angle, double x, double y, double z);
    static Transform3D makeAffine(const AffineTransform& t);

    bool isIdentity() const { return *this == identity(); }
    /// True when the transform is a 2-D affine one (`affine()` is then exact).
    bool isAffine() const;
    AffineTransform affine() const;
    /// `other` applied after this one.
    Transform3D concatenating(const Transform3D& other) const;
    Transform3D translatedBy(double tx, double ty, double tz) const;
    Transform3D scaledBy(double sx, double sy, double sz) const;
    Transform3D rotatedBy(double angle, double x, double y, double z) const;

    bool operator==(const Transform3D&) const = default;
};

} // namespace kestrevane::platform
