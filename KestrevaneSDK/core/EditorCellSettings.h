#pragma once
// The look of the editor cell at the head of the user-story list: frame colour, icon tint and
// the icon (drawn as a template image, centred).
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/Color.h"

namespace kestrevane {

struct EditorCellSettings {
    platform::Color backgroundColor;
    platform::Color iconColor;
    platform::Image::Pointer iconImage;
};

} // namespace kestrevane
