// An in-app message's script messages: whatever its page posts, in whatever order and from
// whatever frame, is handled or refused through the message table; nothing crashes, overflows
// the stack or runs for ever, however large or deep the bodies.
#include <memory>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzSupport.h"
#include "fuzz/PageMessages.h"
#include "KestrevaneSDK/messages/IAMContentView.h"
#include "KestrevaneSDK/messages/IAMessage.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/ui/Window.h"
#include "KestrevaneSDK/platform/web/UserContentController.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrevane;
    fuzz::preparePages();
    static const auto window = platform::Window::create(platform::Rect{0, 0, 390, 844});
    auto message = IAMessage::decode({{"id", 17},
                                      {"updated_at", 3},
                                      {"type", 2},
                                      {"layout", "<html></html>"},
                                      {"slides", {{{"index", 0}, {"html", "<p>m</p>"}}}},
                                      {"appearance", {{"content_ratio", 0.8}}}});
    auto view = IAMContentView::create(message, platform::Rect{0, 0, 343, 428});
    window->addSubview(view);
    for (const auto& posted : fuzz::scriptMessages(data, size, IAMContentView::scriptsHandlers())) {
        view->pageDidPostMessage(posted);
        platform::MainQueue::shared().runUntilIdle();
    }
    fuzz::settlePages();
    view->tearDown();
    view->removeFromSuperview();
    fuzz::settlePages(0);
    return 0;
}
