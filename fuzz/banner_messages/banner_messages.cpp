// A banner's script messages: whatever its page posts, in whatever order and from whatever
// frame, is handled or refused through the banner table; nothing crashes, overflows the stack
// or runs for ever, however large or deep the bodies.
#include <memory>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PageMessages.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrevane;
    fuzz::preparePages();
    static const auto window = platform::Window::create(platform::Rect{0, 0, 375, 600});
    auto banner = KSVBanner::decode({{"id", 28},
                                     {"updated_at", 5},
                                     {"layout", "<html></html>"},
                                     {"slides", {{{"index", 0}, {"html", "<p>b</p>"}}}},
                                     {"appearance", {{"content_ratio", 2.5}}}});
    auto view = KSVBannerContentView::create(banner, nullptr, platform::Rect{0, 0, 335, 134});
    window->addSubview(view);
    for (const auto& message : fuzz::scriptMessages(data, size, KSVBannerContentView::scriptsHandlers())) {
        view->pageDidPostMessage(message);
        platform::MainQueue::shared().runUntilIdle();
    }
    fuzz::settlePages();
    view->tearDown();
    view->removeFromSuperview();
    fuzz::settlePages(0);
    return 0;
}
