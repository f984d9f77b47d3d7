/*
 * Builds the reader's nested views and places pages in the pager. container adds a ReaderContainer
 * to the given view, with a computed frame on a pad and edge constraints elsewhere; scrollView
 * adds the paging view to its parent, pinned to the four edges. layoutPages takes its sizes from
 * the pager's current bounds and frame, so it has to run after the pager has got its size, and
 * again when that size changes.
 */
#include "KestrevaneSDK/reader/ReaderCreator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/util/UIDevice.h"

namespace kestrevane {

std::shared_ptr<ReaderContainer> ReaderCreator::container(const std::shared_ptr<platform::View>& view) {
    // Only a starting frame, left at its default without a key window: a pad replaces it just
    // below, and elsewhere the constraints decide the size.
    platform::Rect frame;
    if (auto window = platform::Application::shared().keyWindow()) {
        const platform::Rect w = window->frame();
        frame = platform::Rect(w.minX(), w.minY(), std::min(w.width(), maxContainerWidth),
                               std::min(w.height(), maxContainerHeight));
    }
    auto container = std::make_shared<ReaderContainer>(frame);
    if (UIDevice::isIpad()) {
        // Centred and capped; the reader keeps it so at every layout (padContainerFrame).
        container->setFrame(padContainerFrame(view->bounds()));
        view->addSubview(container);
        return container;
    }
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(container);
    const platform::LayoutConstraint::Views views{{"container", container}};
    std::vector<std::shared_ptr<platform::LayoutConstraint>> constraints;
    for (const char* format : {"H:|-(0)-[container]-(0)-|", "V:|-(0)-[container]-(0)-|"}) {
        auto list = platform::LayoutConstraint::constraints(format, {}, views);
        constraints.insert(constraints.end(), list.begin(), list.end());
    }
    constraints.push_back(container->centerXAnchor().constraintEqualTo(view->centerXAnchor()));
    constraints.push_back(container->centerYAnchor().constraintEqualTo(view->centerYAnchor()));
    platform::LayoutConstraint::activate(constraints);
    return container;
}

platform::Rect ReaderCreator::padContainerFrame(const platform::Rect& bounds) {
    const double w = std::min(bounds.width(), maxContainerWidth);
    const double h = std::min(bounds.height(), maxContainerHeight);
    // Half of the spare space goes on each side. With limits of 435 and 625, bounds of 1024 x 768
    // give the origin (294.5, 71.5); bounds within both limits are filled from (0, 0).
    return platform::Rect((bounds.width() - w) / 2, (bounds.height() - h) / 2, w, h);
}

std::shared_ptr<ReaderScrollView> ReaderCreator::scrollView(const std::shared_ptr<platform::View>& parent) {
    auto pager = std::make_shared<ReaderScrollView>(platform::Rect());
    pager->setTranslatesAutoresizingMaskIntoConstraints(false);
    pager->setBackgroundColor(platform::Color::clear());
    pager->setPagingEnabled(true);
    pager->setBounces(false);
    pager->setClipsToBounds(true);
    pager->setShowsHorizontalScrollIndicator(false);
    pager->setShowsVerticalScrollIndicator(false);
    // Mirroring keeps page 0 at offset 0 while the next page comes in from the left. The transform
    // applies to the pager's content as well.
    if (Kestrevane::shared().isRightToLeft()) pager->setTransform(platform::AffineTransform::makeScale(-1, 1));
    parent->addSubview(pager);
    const platform::LayoutConstraint::Views views{{"scrollView", pager}};
    std::vector<std::shared_ptr<platform::LayoutConstraint>> constraints;
    for (const char* format : {"H:|-(0)-[scrollView]-(0)-|", "V:|-(0)-[scrollView]-(0)-|"}) {
        auto list = platform::LayoutConstraint::constraints(format, {}, views);
        constraints.insert(constraints.end(), list.begin(), list.end());
    }
    platform::LayoutConstraint::activate(constraints);
    return pager;
}

// Takes each subview's position in the pager as its page index, so it fits only a pager that holds
// all the pages, in order, and nothing else.
void ReaderCreator::layoutPages(platform::ScrollView& pager, int index) {
    const auto subviews = pager.subviews();
    PlacedPages pages;
    pages.reserve(subviews.size());
    for (std::size_t i = 0; i < subviews.size(); ++i) pages.emplace_back(i, subviews[i]);
    layoutPages(pager, index, subviews.size(), pages);
}

// `count` covers all the stories, while `pages` may hold just a few of them with their own
// indexes. With a width of 390, a count of 10, index 3 and pages 2 to 4, the pages start at 780,
// 1170 and 1560, the content is 3900 wide and the offset is 1170.
void ReaderCreator::layoutPages(platform::ScrollView& pager, int index, std::size_t count, const PlacedPages& pages) {
    const double w = pager.bounds().width();
    const double h = pager.bounds().height();
    for (const auto& [i, page] : pages) {
        page->setFrame(platform::Rect(w * double(i), 0, w, h));
        page->layoutIfNeeded();
    }
    const platform::Rect f = pager.frame();
    // The content is sized before the offset is set, so the target page already lies inside it.
    pager.setContentSize({f.width() * double(count), f.height()});
    pager.setContentOffset({f.width() * index, 0});
}

} // namespace kestrevane
