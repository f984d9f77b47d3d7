#pragma once
// The area of a rectangle: width × height (both taken as positive, as for a standardised
// rectangle). Any thread.
#include "KestrevaneSDK/platform/ui/Rect.h"

namespace kestrevane {

inline double area(const platform::Rect& rect) { return rect.width() * rect.height(); }

} // namespace kestrevane
