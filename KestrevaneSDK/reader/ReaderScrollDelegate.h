#pragma once
// The delegate of the reader's pager: pauses the pages while the user drags, applies the
// page transition of the entry object's `scrollStyle` on every scroll event, decides when a
// finished scroll means a page change, and starts the over-scroll close at the first or last
// story. Main thread only.
#include <memory>

#include "KestrevaneSDK/platform/ui/ScrollViewDelegate.h"

namespace kestrevane {

class CurrentStoryView;
class Reader;
class ReaderContainer;

class ReaderScrollDelegate : public platform::ScrollViewDelegate,
                             public std::enable_shared_from_this<ReaderScrollDelegate> {
public:
    ReaderScrollDelegate(const std::shared_ptr<Reader>& reader, const std::shared_ptr<ReaderContainer>& container);

    /// The story index and the pages are the reader's own; the delegate reads them there.
    std::shared_ptr<Reader> reader() const { return reader_.lock(); }
    /// Horizontal content offset when the current drag began.
    double beginContentOffsetX = 0;
    /// Whether the last drag moved the content.
    bool needRerange = false;

    void willBeginDragging(platform::ScrollView& scrollView);
    void didScroll(platform::ScrollView& scrollView);
    void willBeginDecelerating(platform::ScrollView& scrollView);
    void didEndDragging(platform::ScrollView& scrollView, bool willDecelerate);
    void scrollDidSettle(platform::ScrollView& scrollView);
    /// At an end of the pager: hides the other visible pages and resumes the current one.
    void resumeCurrentPage(platform::ScrollView& scrollView);
    /// Closes the reader with the swipe values, unless over-scroll closing is off or the
    /// current story forbids closing.
    void overscrollClose();

    void scrollViewWillBeginDragging(platform::ScrollView& s) override { willBeginDragging(s); }
    void scrollViewDidScroll(platform::ScrollView& s) override { didScroll(s); }
    void scrollViewWillBeginDecelerating(platform::ScrollView& s) override { willBeginDecelerating(s); }
    void scrollViewDidEndDragging(platform::ScrollView& s, bool willDecelerate) override {
        didEndDragging(s, willDecelerate);
    }
    void scrollViewDidEndDecelerating(platform::ScrollView& s) override { scrollDidSettle(s); }
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& s) override { scrollDidSettle(s); }

private:
    double readerWidth() const;
    std::weak_ptr<Reader> reader_;
    std::weak_ptr<ReaderContainer> container_;
};

} // namespace kestrevane
