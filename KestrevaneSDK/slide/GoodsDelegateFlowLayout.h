#pragma once
// A layout a host may describe its goods cells with: item size, section insets and the
// spacing between items. Offered to hosts; the library neither conforms to it nor calls it
// (the widget reads the entry object's `goodsSizeForItem`, `goodsInsetForSection` and
// `goodsMinimumLineSpacingForSection` closures).
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/Size.h"

namespace kestrevane {

class GoodsDelegateFlowLayout {
public:
    virtual ~GoodsDelegateFlowLayout() = default;
    virtual platform::Size sizeForItem() = 0;
    virtual platform::EdgeInsets insetForSection() = 0;
    virtual double minimumLineSpacingForSection() = 0;
};

} // namespace kestrevane
