#include <cmath>

#include "KestrevaneSDK/platform/draw/ViewRenderer.h"

namespace kestrevane::platform {

PlaneProjection PlaneProjection::concatenating(const PlaneProjection& o) const {
    // As 3 × 3 matrices acting on (x, y, 1) columns: this · other.
    PlaneProjection r;
    r.xx = xx * o.xx + xy * o.yx + x0 * o.wx;
    r.xy = xx * o.xy + xy * o.yy + x0 * o.wy;
    r.x0 = xx * o.x0 + xy * o.y0 + x0 * o.w0;
    r.yx = yx * o.xx + yy * o.yx + y0 * o.wx;
    r.yy = yx * o.xy + yy * o.yy + y0 * o.wy;
    r.y0 = yx * o.x0 + yy * o.y0 + y0 * o.w0;
    r.wx = wx * o.xx + wy * o.yx + w0 * o.wx;
    r.wy = wx * o.xy + wy * o.yy + w0 * o.wy;
    r.w0 = wx * o.x0 + wy * o.y0 + w0 * o.w0;
    return r;
}

bool PlaneProjection::hasPerspective() const {
    // Terms this small move no point of a screen-sized page by a visible amount.
    return std::abs(wx) > 1e-9 * std::abs(w0) || std::abs(wy) > 1e-9 * std::abs(w0);
}

} // namespace kestrevane::platform
