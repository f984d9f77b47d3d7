#pragma once
// What both goods screens (the built-in widget and the host's goods view) report when they
// open and when a product is chosen: the statistics events "w-goods-open" and "w-goods-click",
// the host's widget event and the "StoryWidgetEvent" notification. Main thread only.
//
// Payload keys: "wi" the widget id, "f" the feed's numeric id, "wv" the chosen SKU, "i" the
// story id, "si" the slide index (each "" when absent). The built-in widget leaves "i" and
// "si" out when it has no story id or slide index; the host's goods view always sends them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/statistics/StatisticQuery.h"

namespace kestrevane {

class FeedStories;

/// The story and slide a goods screen was opened from.
struct GoodsWidgetContext {
    std::optional<std::string> widgetID;
    std::optional<std::string> storyID;
    std::optional<int> slideIndex;
    std::optional<std::string> storyTitle;
    std::vector<std::string> storyTags;
    std::optional<StoryType> storyType;
    std::optional<int> cardsCount;
    std::optional<StorySource> source;
    std::shared_ptr<const FeedStories> feedStories;
};

struct GoodsWidgetReports {
    GoodsWidgetReports() = delete;

    static constexpr const char* openEvent = "w-goods-open";
    static constexpr const char* clickEvent = "w-goods-click";

    /// The "w-goods-open" payload.
    static StatisticPayload openPayload(const GoodsWidgetContext& context, bool alwaysStoryKeys);
    /// The five entries the host's event carries as its data: "story_id", "feed_id",
    /// "slide_index" (int), "widget_id", "widget_value".
    static platform::UserInfo widgetData(const GoodsWidgetContext& context, const std::optional<std::string>& sku);
    /// The story context the notification carries: "id", "title", "tags", "slidesCount",
    /// "index", "feed", "source", "widgetName" ("w-goods-click") and "data" (the widget data).
    static platform::UserInfo storyContext(const GoodsWidgetContext& context, const std::optional<std::string>& sku);

    /// Queues "w-goods-open" (forced).
    static void reportOpen(const GoodsWidgetContext& context, bool alwaysStoryKeys);
    /// Queues "w-goods-click" (forced), queues the host's `storyWidgetEvent` on the main queue
    /// and posts "StoryWidgetEvent" now, so observers hear the notification first.
    static void reportClick(const GoodsWidgetContext& context, const std::optional<std::string>& sku,
                            bool alwaysStoryKeys);
};

} // namespace kestrevane
