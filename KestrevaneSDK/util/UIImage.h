#pragma once
// Image utilities: a plain colour image, rotation and scaling to fit. Main thread only (they
// draw through an image context).
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane {

class UIImage {
public:
    /// An image of `size` points (at the main screen's scale) filled with `color`; nullptr
    /// for an empty, negative or non-finite size.
    static platform::Image::Pointer imageWithColor(const platform::Color& color, platform::Size size);
};

/// `image` rotated about its centre by `radians`, at the image's own scale, in the bounding
/// box of the rotated picture (each side rounded down); nullptr when that box is empty.
platform::Image::Pointer rotate(const platform::Image::Pointer& image, float radians);

/// `image` scaled with its aspect ratio kept so that it fits within `targetSize` (one side
/// may come out smaller than the target, neither larger), at scale 1. When nothing can be
/// drawn (a null image, or a target or result without area) the image comes back unchanged.
platform::Image::Pointer resizeImage(const platform::Image::Pointer& image, platform::Size targetSize);

} // namespace kestrevane
