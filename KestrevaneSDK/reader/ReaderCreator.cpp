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
    platform::Rect frame;
    if (auto window = platform::Application::shared().keyWindow()) {
        const platform::Rect w = window->frame();
        frame = platform::Rect(w.minX(), w.minY(), std::min(w.width(), maxContainerWidth),
                               std::min(w.height(), maxContainerHeight));
    }
    auto container = std::make_shared<ReaderContainer>(frame);
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(container);

    const bool pad = UIDevice::isIpad();
    const platform::LayoutConstraint::Views views{{"container", container}};
    std::vector<std::shared_ptr<platform::LayoutConstraint>> constraints;
    const std::vector<std::string> formats =
        pad ? std::vector<std::string>{"H:|-(>=0)-[container]-(>=0)-|", "V:|-(>=0)-[container]-(>=0)-|"}
            : std::vector<std::string>{"H:|-(0)-[container]-(0)-|", "V:|-(0)-[container]-(0)-|"};
    for (const auto& format : formats) {
        auto list = platform::LayoutConstraint::constraints(format, {}, views);
        constraints.insert(constraints.end(), list.begin(), list.end());
    }
    constraints.push_back(container->centerXAnchor().constraintEqualTo(view->centerXAnchor()));
    constraints.push_back(container->centerYAnchor().constraintEqualTo(view->centerYAnchor()));
    if (pad) {
        constraints.push_back(container->widthAnchor().constraintLessThanOrEqualToConstant(maxContainerWidth));
        constraints.push_back(container->heightAnchor().constraintLessThanOrEqualToConstant(maxContainerHeight));
        // Otherwise as large as the view: the caps above decide where the window is larger.
        for (auto fill : {container->widthAnchor().constraintEqualTo(view->widthAnchor()),
                          container->heightAnchor().constraintEqualTo(view->heightAnchor())}) {
            fill->setPriority(platform::LayoutPriority::defaultHigh);
            constraints.push_back(fill);
        }
    }
    platform::LayoutConstraint::activate(constraints);
    return container;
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

void ReaderCreator::layoutPages(platform::ScrollView& pager, int index) {
    const double w = pager.bounds().width();
    const double h = pager.bounds().height();
    const auto pages = pager.subviews();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i]->setFrame(platform::Rect(w * double(i), 0, w, h));
        pages[i]->layoutIfNeeded();
    }
    const platform::Rect f = pager.frame();
    pager.setContentSize({f.width() * double(pages.size()), f.height()});
    pager.setContentOffset({f.width() * index, 0});
}

} // namespace kestrevane
