// A slide's links and goods: link clicks handed to the reader, the goods of a slide (the host's
// goods view through the reader, or the built-in widget over the page, whose owner the page
// is), clearing a failed slide and widget events for the host.
#include <chrono>

#include "KestrevaneSDK/core/ExternalLink.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/JSONReader.h"
#include "KestrevaneSDK/platform/ui/ScrollView.h"
#include "KestrevaneSDK/platform/web/WebView.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/slide/GoodsView.h"
#include "KestrevaneSDK/slide/SlideScripts.h"
#include "KestrevaneSDK/slide/TimersView.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/CustomIconButton.h"

namespace kestrevane {

namespace {

constexpr const char* kLinkClickFunction = "handleLinkClick(_:)";

// The SKUs a goods link lists: its target is the JSON text of a list of texts.
std::optional<std::vector<std::string>> linkedSKUs(const std::string& target) {
    auto list = platform::JSONReader::parse(target);
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> skus;
    skus.reserve(list.size());
    for (const auto& item : list) {
        if (!item.is_string()) return std::nullopt;
        skus.push_back(item.get<std::string>());
    }
    return skus;
}

} // namespace

void CurrentStoryView::handleLinkClick(const std::string& body) {
    auto message = platform::JSONReader::parse(body);
    const nlohmann::json* target = nullptr;
    if (message.is_object()) {
        auto link = message.find("link");
        if (link != message.end() && link->is_object()) {
            auto found = link->find("target");
            if (found != link->end() && found->is_string()) target = &*found;
        }
    }
    if (!target) {
        logWarning(KSVLogLevel::js, "A link click without a link target is ignored", kLinkClickFunction, __LINE__);
        return;
    }
    const auto& targetText = target->get_ref<const std::string&>();

    std::string type;
    if (auto found = message.find("type"); found != message.end() && found->is_string()) type = found->get<std::string>();
    if (type != "swipeUpItems") {
        // Checked before the reader sees it: the link comes from downloaded content.
        if (!isOpenableLink(targetText, kLinkClickFunction, __LINE__)) return;
        // A tapped link whose click handler posts it is one link, not two.
        if (!host_->linkGoesOn(targetText, PageHost::LinkRoad::message)) return;
        if (auto reader = delegate_.lock())
            reader->openLink(targetText, type == "swipeUpLink" ? ActionType::swipe : ActionType::button);
        return;
    }

    auto skus = linkedSKUs(targetText);
    if (!skus) {
        logWarning(KSVLogLevel::js, "A goods link whose target is not a list of texts is ignored", kLinkClickFunction,
                   __LINE__);
        return;
    }
    if (goodsShowing_) return;
    std::optional<std::string> widgetID;
    if (auto found = message.find("elementId"); found != message.end() && found->is_string())
        widgetID = found->get<std::string>();

    const auto& story = *currentStory_;
    if (storyType_ == StoryType::story)
        StatisticService::shared().addSlideEvent(1, story.serverID(), static_cast<int>(cardIndex_));

    auto& entry = Kestrevane::shared();
    if (entry.goodsView) {
        auto reader = delegate_.lock();
        // A goods screen the platform would not show leaves the slide playing: nothing would
        // ever close it.
        if (!reader || !reader->showCustomGoods(*skus, widgetID, cardIndex_)) return;
        goodsShowing_ = true;
        pauseSlide();
        return;
    }

    auto widget = GoodsView::create();
    widget->skus = std::move(*skus);
    widget->delegate = std::static_pointer_cast<GoodsViewDelegate>(strongSelf());
    widget->bottomStep = bottomHeight_;
    widget->widgetID = widgetID;
    widget->storyID = story.serverID();
    widget->slideIndex = static_cast<int>(cardIndex_);
    widget->storyTitle = story.statTitle;
    widget->storyTags = story.tags;
    widget->storyType = story.type();
    widget->cardsCount = static_cast<int>(story.cardsCount());
    widget->source = readerSource_;
    widget->feedStories = feedStories_;
    goodsView_ = widget;
    if (entry.isRightToLeft()) widget->setTransform(platform::AffineTransform::makeScale(-1, 1));
    // Marked before the widget asks for its items: an answer given at once may close it again.
    goodsShowing_ = true;
    pauseSlide();
    widget->attach(strongSelf());
}

void CurrentStoryView::getGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) {
    auto reader = delegate_.lock();
    std::shared_ptr<ReaderDeleagate> owner;
    if (reader) {
        if (auto pager = reader->readerScrollView()) pager->setScrollEnabled(false);
        owner = reader->readerDelegate();
    }
    if (!owner) {
        // Nobody can ask the host: the widget closes instead of waiting for ever.
        logWarning(KSVLogLevel::reader, "The goods request has no reader owner to answer it; the widget closes",
                   "getGoodsObject(skus:complete:)", __LINE__);
        if (complete) complete(Result<GoodsObjects, GoodsFailure>::failure(GoodsFailure::close));
        return;
    }
    owner->readerGetGoodsObject(skus, std::move(complete));
}

void CurrentStoryView::goodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) {
    auto reader = delegate_.lock();
    if (!reader) return;
    if (auto owner = reader->readerDelegate())
        owner->readerGoodItemSelected(std::dynamic_pointer_cast<ReaderProtocol>(reader), item);
}

void CurrentStoryView::goodsViewDidClose(const std::optional<std::string>& widgetID) {
    if (auto reader = delegate_.lock()) {
        if (auto pager = reader->readerScrollView()) pager->setScrollEnabled(true);
    }
    if (widgetID && webView()) evaluate(SlideScripts::goodsWidgetComplete(*widgetID));
    goodsShowing_ = false;
    // The slide's next reading row counts from now.
    StatisticService::shared().setStatisticPageReadStartTime(platform::Clock::shared().uptime());
    if (!goodsShowing_ && webView()) evaluate(SlideScripts::resume());
}

void CurrentStoryView::clearFailedSlide() {
    slideLoaded_ = false;
    slideLoading_ = false;
    if (webView()) evaluate(SlideScripts::clearSlide(cardIndex_));
    rebuildTopPanel();
}

void CurrentStoryView::sendStoryWidgetEvent(const std::optional<SlideData>& slideData, const std::string& name,
                                            const std::optional<platform::UserInfo>& data) {
    Kestrevane::shared().storiesEvent(KSVEvent::Story{KSVEvent::Story::StoryWidgetEvent{slideData, name, data}});
}

} // namespace kestrevane
