#pragma once
// A stand-in reader for slide-page tests: it records, in order, every request a page makes of
// its reader, answers the reader fields a page reads with what the test sets, and forwards the
// content cache's events to the page of the story they name, as the reader does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestrevaneSDK/slide/CurrentStoryViewDelegate.h"
#include "KestrevaneSDK/slide/CustomGoodsController.h"

namespace kestrevane {

class CurrentStoryView;

namespace platform {
class ViewController;
}

namespace testing {

class RecordingStoryReader : public CurrentStoryViewDelegate,
                             public CustomGoodsControllerDelegate,
                             public std::enable_shared_from_this<RecordingStoryReader> {
public:
    /// Every request, described: "moveToStory(forward: true)", "closeWithButton(click)",
    /// "share(<content JSON>, fromSlide: false)", "openLink(<link>, 2)",
    /// "showCustomGoods(a,b, <widget or nil>, 1)", "openStory(5, 2)", "gameReaderDidClose()".
    std::vector<std::string> calls;
    /// The anchor view of the last share request.
    std::shared_ptr<platform::View> shareAnchor;
    /// Answers of the reader fields.
    std::optional<std::int64_t> currentStoryIndex = 0;
    std::shared_ptr<platform::ScrollView> scrollView;
    std::shared_ptr<platform::GestureRecognizer> panGesture;
    std::shared_ptr<ReaderDeleagate> owner;
    /// The cache events the handler received, described as "<id>:<event>" (content, start,
    /// full, card(i), resource(key), failure.card(i), failure.story).
    std::vector<std::string> cacheEvents;
    /// When set, `showCustomGoods` also shows the host's goods view over it as the reader
    /// does (and answers whether the presentation was accepted; without it, true): a
    /// `CustomGoodsController` filled from the page that asked, presented animated;
    /// closing it ends the page's goods (`goodsShowing` off, the reading period restarted,
    /// `goodsWidgetComplete`) and dismisses it ("customGoodsControllerDidClose(<widget>)").
    std::shared_ptr<platform::ViewController> goodsPresenter;
    /// The goods controller presented last.
    std::weak_ptr<CustomGoodsController> goodsController;

    /// Pages the cache events are forwarded to (held weakly).
    void addPage(const std::shared_ptr<CurrentStoryView>& page);
    /// Hands one event to the handler, as the content cache would.
    void deliverCacheEvent(const std::string& storyID, std::optional<CacheEvent::Complete> complete,
                           std::optional<CacheEvent::Failure> failure);

    void moveToStory(bool forward) override;
    void closeWithButton(const std::string& action) override;
    void share(const nlohmann::json& content, bool fromSlide, const std::shared_ptr<platform::View>& anchor) override;
    void openLink(const std::string& link, ActionType type) override;
    bool showCustomGoods(const std::vector<std::string>& skus, const std::optional<std::string>& widgetID,
                         std::int64_t slideIndex) override;
    void openStory(std::int64_t id, std::int64_t slideIndex) override;
    void gameReaderDidClose() override;
    void customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) override;

    std::shared_ptr<platform::ScrollView> readerScrollView() const override { return scrollView; }
    std::shared_ptr<platform::GestureRecognizer> readerPanGesture() const override { return panGesture; }
    std::shared_ptr<ReaderDeleagate> readerDelegate() const override { return owner; }
    std::optional<std::int64_t> storyIndex() const override { return currentStoryIndex; }
    CacheManager::Event cacheEventHandler() override;

private:
    /// The page at `currentStoryIndex` among those added, else the first one still there.
    std::shared_ptr<CurrentStoryView> currentPage() const;

    std::vector<std::weak_ptr<CurrentStoryView>> pages_;
};

} // namespace testing
} // namespace kestrevane
