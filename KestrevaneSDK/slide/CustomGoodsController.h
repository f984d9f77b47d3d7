#pragma once
// The controller that shows the host's goods view (the entry object's `goodsView`) full
// screen over a reader. The presenting reader fills the fields below, sets itself as
// `delegate`, and presents it over full screen with a cross-dissolve (`prepareForPresentation`
// sets those styles). Main thread only.
//
// - Loading: the host view becomes the root view (the same instance on every presentation),
//   gets `setSKUItems(skus)`, then `setReaderFrame(readerFrame)`, and reports to this
//   controller from then on.
// - The first appearance queues "w-goods-open" (once per presentation, however often the
//   controller appears again); a chosen product queues "w-goods-click" and tells the host
//   (GoodsWidgetReports.h, story keys always present). The screen stays open.
// - The host view's `close()` tells the owner once, through
//   `customGoodsControllerDidClose(controller)`; the owner dismisses the controller.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

class FeedStories;
class CustomGoodsController;
struct GoodsWidgetContext;

/// What the host's goods view tells the controller showing it.
class CustomGoodsViewDelegate {
public:
    virtual ~CustomGoodsViewDelegate() = default;
    virtual void goodsItemClick(const std::string& sku) = 0;
    virtual void close() = 0;
};

/// What the controller asks of its presenter (story reader, game reader): close me. The
/// presenter finishes the widget in its page and dismisses the controller.
class CustomGoodsControllerDelegate {
public:
    virtual ~CustomGoodsControllerDelegate() = default;
    virtual void customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) = 0;
};

class CustomGoodsController : public platform::ViewController, public CustomGoodsViewDelegate {
public:
    std::weak_ptr<CustomGoodsControllerDelegate> delegate;
    std::vector<std::string> skus;
    platform::Rect readerFrame;
    std::optional<std::string> widgetID;
    std::optional<std::string> storyID;
    std::optional<int> slideIndex;
    std::optional<std::string> storyTitle;
    std::vector<std::string> storyTags;
    std::optional<StoryType> storyType;
    std::optional<int> cardsCount;
    std::optional<StorySource> source;
    std::shared_ptr<const FeedStories> feedStories;

    /// Over full screen, cross-dissolve, capturing the status bar's appearance.
    void prepareForPresentation();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void goodsItemClick(const std::string& sku) override;
    void close() override;

private:
    GoodsWidgetContext context() const;

    bool openReported_ = false;
    bool closed_ = false;
};

} // namespace kestrevane
