#pragma once
// The view that holds the reader's pager on a pad: a centred area of at most 435 x 625
// points. Each layout pass ends by calling `onFrameUpdated` with the container, so the reader
// can lay its pages out for the new size. Main thread only.
#include <functional>

#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane {

class ReaderContainer : public platform::View {
public:
    using View::View;

    /// Called after every layout pass; does nothing by default.
    std::function<void(ReaderContainer&)> onFrameUpdated = [](ReaderContainer&) {};

    void layoutSubviews() override;
};

/// The reader's pager: a horizontally paging scroll view of one story page each. Its layout
/// keeps it at the origin of its parent, except while a swipe down moves it (`isSwipedDown`).
class ReaderScrollView : public platform::ScrollView {
public:
    using ScrollView::ScrollView;

    /// True while the swipe-down pan (or the slide-away dismissal) moves the pager.
    bool isSwipedDown = false;

    void layoutSubviews() override;
};

} // namespace kestrevane
