#pragma once
// The background a message or banner page's view shows behind its page, from the content's
// appearance. Main thread.
#include "KestrevaneSDK/models/KSVBackground.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

/// Without a background the view is white; an alpha of 0 makes it clear; a solid colour colours
/// it, and a gradient (drawn afresh, an earlier one replaced) wins over the colour with a clear
/// view. A background without a gradient leaves none behind.
void applyContentBackground(platform::View& view, const KSVBackground* background);

} // namespace kestrevane
