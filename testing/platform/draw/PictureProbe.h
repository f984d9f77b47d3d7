#pragma once
// Questions tests ask of a drawing, with tolerance: is a pixel near a colour, which share of
// an area is, where the pixels of a colour lie, and how far two drawings differ. No picture
// is compared with a stored one.
#include <functional>

#include "KestrevaneSDK/platform/draw/RenderedImage.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane::testing {

/// True when every channel (alpha included) is within `tolerance` of the other colour's.
bool colorNear(const platform::Color& a, const platform::Color& b, double tolerance = 0.04);

/// The colour under a point (in points) of the picture.
platform::Color colorAt(const platform::RenderedImage& image, double x, double y);

/// The share (0…1) of the pixels inside `area` (in points) near `color`.
double shareNear(const platform::RenderedImage& image, const platform::Rect& area, const platform::Color& color,
                 double tolerance = 0.04);

/// The box (in points) of the pixels that `match` accepts; Rect::null() when there are none.
platform::Rect boxOf(const platform::RenderedImage& image, const std::function<bool(const platform::Color&)>& match);

/// The largest difference of any channel of any pixel (1 when the sizes differ).
double largestDifference(const platform::RenderedImage& a, const platform::RenderedImage& b);

} // namespace kestrevane::testing
