#pragma once
// Builds the reader's container and pager and lays pages out side by side. Holds no state.
// Main thread only.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "KestrevaneSDK/reader/ReaderContainer.h"

namespace kestrevane {

class ReaderCreator {
public:
    /// Largest size of the pages' area on a pad.
    static constexpr double maxContainerWidth = 435;
    static constexpr double maxContainerHeight = 625;

    /// A new container added to `view`: on a phone pinned by constraints to fill it; on a pad
    /// framed by `padContainerFrame` (the reader keeps that frame at every layout).
    static std::shared_ptr<ReaderContainer> container(const std::shared_ptr<platform::View>& view);
    /// The pad's container in a view of `bounds`: as large as the view up to 435 x 625, centred.
    static platform::Rect padContainerFrame(const platform::Rect& bounds);
    /// A new paging pager pinned to every edge of `parent`: clear, no bounce, clipping, no
    /// indicators; mirrored horizontally in a right-to-left layout (later pages lie to the
    /// left; each page mirrors its own content back).
    static std::shared_ptr<ReaderScrollView> scrollView(const std::shared_ptr<platform::View>& parent);
    /// Lays every subview of `pager` (all pages) out at (W x i, 0, W, H) for the pager's
    /// bounds, sizes the content for them and moves, without animation, to page `index`.
    static void layoutPages(platform::ScrollView& pager, int index);
    /// Pages of a pager that holds only some of its `count` pages, each with its index.
    using PlacedPages = std::vector<std::pair<std::size_t, std::shared_ptr<platform::View>>>;
    /// Lays the `pages` out at (W x their index, 0, W, H) for the pager's bounds, sizes the
    /// content for `count` pages and moves, without animation, to page `index`.
    static void layoutPages(platform::ScrollView& pager, int index, std::size_t count, const PlacedPages& pages);
};

} // namespace kestrevane
