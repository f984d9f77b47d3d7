/*
 * Turns the context of a goods screen into what is sent out when it opens and when a product is
 * chosen. The statistics payload of a click is the open payload with the SKU added, and the
 * notification's map embeds the map that the host's event carries, so the outputs of one tap agree
 * on their ids. Nothing is kept between calls: each report is built from the context passed in.
 */
#include "KestrevaneSDK/slide/GoodsWidgetReports.h"

#include "KestrevaneSDK/core/DataFactory.h"
#include "KestrevaneSDK/core/KSVEvent.h"
#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/models/FeedStories.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"

namespace kestrevane {

namespace {

// Gives empty text when there is no feed or the feed has no id, so "f" and "feed_id" are present
// either way.
std::string goodsFeedIDText(const GoodsWidgetContext& context) {
    if (!context.feedStories || !context.feedStories->id) return {};
    return std::to_string(*context.feedStories->id);
}

} // namespace

StatisticPayload GoodsWidgetReports::openPayload(const GoodsWidgetContext& context, bool alwaysStoryKeys) {
    StatisticPayload payload{{"wi", context.widgetID.value_or("")}, {"f", goodsFeedIDText(context)}};
    if (context.storyID || alwaysStoryKeys) payload["i"] = context.storyID.value_or("");
    // An absent index stays apart from index 0 here: 0 gives "0", absent gives "" or, without
    // `alwaysStoryKeys`, no key. In the two maps below an absent index becomes 0.
    if (context.slideIndex || alwaysStoryKeys) {
        payload["si"] = context.slideIndex ? std::to_string(*context.slideIndex) : std::string();
    }
    return payload;
}

platform::UserInfo GoodsWidgetReports::widgetData(const GoodsWidgetContext& context,
                                                  const std::optional<std::string>& sku) {
    return {
        {"story_id", context.storyID.value_or("")},
        {"feed_id", goodsFeedIDText(context)},
        {"slide_index", context.slideIndex.value_or(0)},
        {"widget_id", context.widgetID.value_or("")},
        {"widget_value", sku.value_or("")},
    };
}

platform::UserInfo GoodsWidgetReports::storyContext(const GoodsWidgetContext& context,
                                                    const std::optional<std::string>& sku) {
    std::string feed;
    if (context.feedStories && context.feedStories->feed) feed = *context.feedStories->feed;
    return {
        {"id", context.storyID.value_or("")},
        {"title", context.storyTitle.value_or("")},
        {"tags", context.storyTags},
        {"slidesCount", context.cardsCount.value_or(0)},
        {"index", context.slideIndex.value_or(0)},
        {"feed", feed},
        {"source", context.source ? rawValue(*context.source) : std::string()},
        {"widgetName", std::string(clickEvent)},
        {"data", widgetData(context, sku)},
    };
}

void GoodsWidgetReports::reportOpen(const GoodsWidgetContext& context, bool alwaysStoryKeys) {
    StatisticManager::shared().addEvent(openEvent, openPayload(context, alwaysStoryKeys), true);
}

void GoodsWidgetReports::reportClick(const GoodsWidgetContext& context, const std::optional<std::string>& sku,
                                     bool alwaysStoryKeys) {
    auto payload = openPayload(context, alwaysStoryKeys);
    payload["wv"] = sku.value_or("");
    StatisticManager::shared().addEvent(clickEvent, std::move(payload), true);

    auto data = widgetData(context, sku);
    auto storyInfo = storyContext(context, sku);
    auto slideData = DataFactory::slideData(storyInfo, context.storyType);
    // The block owns copies because it runs after this method has returned, when `context` may be
    // gone. It reads `storiesEvent` only when it runs, so a handler set or removed in between
    // counts.
    platform::MainQueue::shared().async([slideData = std::move(slideData), data] {
        if (auto handler = Kestrevane::shared().storiesEvent) {
            handler(KSVEvent::Story{KSVEvent::Story::StoryWidgetEvent{slideData, clickEvent, data}});
        }
    });
    // `storyInfo` is moved away here, so this has to stay after `slideData` is built from it.
    platform::NotificationCenter::defaultCenter().post(NotificationNames::StoryWidgetEvent, std::move(storyInfo));
}

} // namespace kestrevane
