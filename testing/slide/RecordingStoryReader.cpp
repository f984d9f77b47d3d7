/*
 * Plays the reader for slide pages under test: requests from a page become text in one ordered
 * list, and cache events travel the other way, to the pages of the story they name. Most requests
 * are only recorded, but a goods request can also present a real controller, whose closing comes
 * back here as its delegate. Pages are held weakly, so each use locks them first. The object must
 * be owned by a shared_ptr, because the event handler and the goods delegate are made with
 * shared_from_this.
 */
#include "testing/slide/RecordingStoryReader.h"

#include "KestrevaneSDK/models/Resource.h"
#include "KestrevaneSDK/models/Story.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/slide/CurrentStoryView.h"
#include "KestrevaneSDK/statistics/StatisticService.h"

namespace kestrevane::testing {

namespace {

// Turns an event into the text tests compare. A completion wins if both arguments are set, and
// "none" stands for neither.
std::string describeReaderCacheEvent(const std::optional<CacheEvent::Complete>& complete,
                                     const std::optional<CacheEvent::Failure>& failure) {
    if (complete) {
        return std::visit(
            [](const auto& value) -> std::string {
                using T = std::decay_t<decltype(value)>;
                // The branch is picked at compile time for each alternative: a card with index 2
                // gives "card(2)", a stored resource without an object gives "resource()", and an
                // alternative not named here gives "full".
                if constexpr (std::is_same_v<T, CacheEvent::Card>) return "card(" + std::to_string(value.index) + ")";
                else if constexpr (std::is_same_v<T, CacheEvent::ResourceStored>)
                    return "resource(" + (value.resource ? value.resource->key : std::string()) + ")";
                else if constexpr (std::is_same_v<T, CacheEvent::Content>) return "content";
                else if constexpr (std::is_same_v<T, CacheEvent::Start>) return "start";
                else return "full";
            },
            *complete);
    }
    if (failure) {
        // A failure that names a card keeps its index, as in "failure.card(0)"; other failures
        // count against the whole story.
        if (const auto* card = std::get_if<CacheEvent::Card>(&*failure))
            return "failure.card(" + std::to_string(card->index) + ")";
        return "failure.story";
    }
    return "none";
}

} // namespace

void RecordingStoryReader::addPage(const std::shared_ptr<CurrentStoryView>& page) { pages_.push_back(page); }

void RecordingStoryReader::deliverCacheEvent(const std::string& storyID, std::optional<CacheEvent::Complete> complete,
                                             std::optional<CacheEvent::Failure> failure) {
    // Recorded before any forwarding, so an event shows up, for example as "1001:content", even
    // when no page matches it.
    cacheEvents.push_back(storyID + ":" + describeReaderCacheEvent(complete, failure));
    for (const auto& weak : pages_) {
        auto page = weak.lock();
        // There is no early exit after a match, so several pages showing the same story all get
        // the event.
        if (!page || page->currentStory()->serverID() != storyID) continue;
        if (complete) {
            std::visit(
                [&](const auto& value) {
                    using T = std::decay_t<decltype(value)>;
                    // An alternative without a branch here, the one recorded as "full", reaches no
                    // page.
                    if constexpr (std::is_same_v<T, CacheEvent::Card>) page->cardCacheComplete(storyID, value.index);
                    else if constexpr (std::is_same_v<T, CacheEvent::ResourceStored>)
                        page->resourceCacheComplete(storyID, value.resource);
                    else if constexpr (std::is_same_v<T, CacheEvent::Content>) page->storyContentComplete(storyID);
                    else if constexpr (std::is_same_v<T, CacheEvent::Start>) page->startCacheComplete(storyID);
                },
                *complete);
        } else if (failure) {
            if (const auto* card = std::get_if<CacheEvent::Card>(&*failure)) page->cardCacheFailure(storyID, card->index);
            else page->storyCacheFailure(storyID);
        }
    }
}

// Only records the request: currentStoryIndex stays as the test set it, so a test that wants the
// move to happen must change it itself.
void RecordingStoryReader::moveToStory(bool forward) {
    calls.push_back(std::string("moveToStory(forward: ") + (forward ? "true" : "false") + ")");
}

void RecordingStoryReader::closeWithButton(const std::string& action) { calls.push_back("closeWithButton(" + action + ")"); }

void RecordingStoryReader::share(const nlohmann::json& content, bool fromSlide,
                                 const std::shared_ptr<platform::View>& anchor) {
    shareAnchor = anchor;
    // The dump is compact and its object keys are sorted, so the recorded text does not depend on
    // the order in which the page filled the content.
    calls.push_back("share(" + content.dump() + ", fromSlide: " + (fromSlide ? "true" : "false") + ")");
}

void RecordingStoryReader::openLink(const std::string& link, ActionType type) {
    // The action type is recorded as its enum number, so reordering the enum changes the expected
    // text.
    calls.push_back("openLink(" + link + ", " + std::to_string(static_cast<int>(type)) + ")");
}

bool RecordingStoryReader::showCustomGoods(const std::vector<std::string>& skus,
                                           const std::optional<std::string>& widgetID, std::int64_t slideIndex) {
    std::string joined;
    // The comma goes in only once something is there: "a" and "b" become "a", then "a,b".
    for (const auto& sku : skus) joined += (joined.empty() ? "" : ",") + sku;
    calls.push_back("showCustomGoods(" + joined + ", " + widgetID.value_or("nil") + ", " + std::to_string(slideIndex) +
                    ")");
    // Without a presenter the request counts as accepted and nothing is shown.
    if (!goodsPresenter) return true;
    auto controller = std::make_shared<CustomGoodsController>();
    controller->skus = skus;
    controller->readerFrame = goodsPresenter->view()->frame();
    controller->delegate = std::static_pointer_cast<CustomGoodsControllerDelegate>(shared_from_this());
    controller->widgetID = widgetID;
    controller->slideIndex = static_cast<int>(slideIndex);
    // With no living page the story fields keep their defaults and the controller is still
    // presented.
    if (auto page = currentPage()) {
        const auto& story = *page->currentStory();
        controller->storyID = story.serverID();
        controller->storyTitle = story.statTitle;
        controller->storyTags = story.tags;
        controller->storyType = story.type();
        controller->cardsCount = static_cast<int>(story.cardsCount());
        controller->source = page->readerSource();
        controller->feedStories = page->feedStories();
    }
    // Called after the fields are filled, so that the preparation can use them.
    controller->prepareForPresentation();
    // Kept weakly and set before presenting, so it does not extend the controller's life, and it
    // is set even if the presentation is refused.
    goodsController = controller;
    return goodsPresenter->present(controller, true);
}

// Ends the goods on the page before the controller goes away: the showing flag is cleared, the
// reading period restarts at the current uptime, and then the page learns which widget is
// complete. The dismissal follows even when no page is left.
void RecordingStoryReader::customGoodsControllerDidClose(const std::shared_ptr<CustomGoodsController>& controller) {
    calls.push_back("customGoodsControllerDidClose(" + controller->widgetID.value_or("nil") + ")");
    if (auto page = currentPage()) {
        page->setGoodsShowing(false);
        StatisticService::shared().setStatisticPageReadStartTime(platform::Clock::shared().uptime());
        page->goodsWidgetComplete(controller->widgetID);
    }
    controller->dismiss(true);
}

std::shared_ptr<CurrentStoryView> RecordingStoryReader::currentPage() const {
    // The index counts pages in the order they were added. Negative values are ruled out before
    // the cast to an unsigned type.
    if (currentStoryIndex && *currentStoryIndex >= 0 && static_cast<std::size_t>(*currentStoryIndex) < pages_.size()) {
        if (auto page = pages_[static_cast<std::size_t>(*currentStoryIndex)].lock()) return page;
    }
    // Reached when the index is unset, out of range or names a page that is gone: index 2 with two
    // pages added gives the first one still alive.
    for (const auto& weak : pages_) {
        if (auto page = weak.lock()) return page;
    }
    return nullptr;
}

void RecordingStoryReader::openStory(std::int64_t id, std::int64_t slideIndex) {
    calls.push_back("openStory(" + std::to_string(id) + ", " + std::to_string(slideIndex) + ")");
}

void RecordingStoryReader::gameReaderDidClose() { calls.push_back("gameReaderDidClose()"); }

CacheManager::Event RecordingStoryReader::cacheEventHandler() {
    // The handler holds the reader weakly, so a cache that keeps the handler does not keep the
    // reader alive; events arriving after its end are dropped.
    std::weak_ptr<RecordingStoryReader> weak = shared_from_this();
    return [weak](const std::string& id, std::optional<CacheEvent::Complete> complete,
                  std::optional<CacheEvent::Failure> failure) {
        if (auto reader = weak.lock()) reader->deliverCacheEvent(id, std::move(complete), std::move(failure));
    };
}

} // namespace kestrevane::testing
