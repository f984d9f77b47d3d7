#pragma once
// A 2-D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// `scaledBy`/`translatedBy`/`rotatedBy` prepend the new step (it is applied first, in the
// transform's own space), as the platform's concatenation helpers do.
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane::platform {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy);
    static AffineTransform makeTranslation(double tx, double ty);
    static AffineTransform makeRotation(double radians);

    bool isIdentity() const { return *this == identity(); }
    /// `other` applied after this one.
    AffineTransform concatenating(const AffineTransform& other) const;
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform translatedBy(double tx, double ty) const;
    AffineTransform rotatedBy(double radians) const;
    /// The inverse; this transform unchanged when it is not invertible.
    AffineTransform inverted() const;

    Point apply(Point p) const;
    /// Applies the linear part only.
    Size apply(Size s) const;
    /// The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;

    bool operator==(const AffineTransform&) const = default;
};

} // namespace kestrevane::platform
