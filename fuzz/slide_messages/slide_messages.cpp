// A story page's script messages: whatever a slide posts, in whatever order and from whatever
// frame, is handled or refused through the page's table; nothing crashes, overflows the stack
// or runs for ever, however large or deep the bodies.
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PageMessages.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrevane;
    fuzz::preparePages();
    static const auto window = platform::Window::create(platform::Rect{0, 0, 390, 844});
    const nlohmann::json slides = {{{"index", 0}, {"html", "<p>0</p>"}}, {{"index", 1}, {"html", "<p>1</p>"}}};
    auto story = Story::decode({{"id", 7}, {"slides_count", 2}, {"updated_at", 3}, {"layout", "<html></html>"},
                                {"slides", slides}, {"like_functional", true}, {"share_functional", true}});
    auto page = CurrentStoryView::create(story, "feed", std::nullopt, platform::Rect{0, 0, 390, 844});
    window->addSubview(page);
    page->prepareForDisplay();
    for (const auto& message : fuzz::scriptMessages(data, size, CurrentStoryView::scriptsHandlers())) {
        page->pageDidPostMessage(message);
        platform::MainQueue::shared().runUntilIdle();
    }
    fuzz::settlePages();
    page->clearView();
    page->removeFromSuperview();
    fuzz::settlePages(0);
    return 0;
}
