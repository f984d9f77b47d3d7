/*
 * Turns the end of a reading into plain values: the constants each kind of close carries, the
 * payload maps built from a story and a slide position, the way the reader leaves the screen and
 * the opacity of its backdrop. closePayload extends storyPayload, and swipeFadeFactor scales
 * backdropAlpha; the other functions stand alone. Nothing here keeps state or touches a view, so
 * the calls need no order.
 */
#include "KestrevaneSDK/reader/ReaderClose.h"

#include <vector>

#include "KestrevaneSDK/models/Story.h"

namespace kestrevane {

CloseKind CloseKind::click(std::string actionText) {
    return {std::move(actionText), CloseStoryAction::click, "button-close", 1};
}
CloseKind CloseKind::swipe() { return {"swipe", CloseStoryAction::swipe, "swipe-close", 1}; }
CloseKind CloseKind::automatic() { return {"auto", CloseStoryAction::auto_, "auto-close", 1}; }
CloseKind CloseKind::custom(int eventCode) { return {"custom", CloseStoryAction::custom, "custom-close", eventCode}; }

platform::UserInfo storyPayload(const Story& story, int cardIndex, std::optional<StorySource> source,
                                const std::string& feed) {
    platform::UserInfo payload;
    payload["id"] = story.serverID();
    payload["title"] = story.statTitle;
    payload["tags"] = std::vector<std::string>(story.tags);
    payload["slidesCount"] = static_cast<int>(story.cardsCount());
    payload["index"] = cardIndex;
    payload["source"] = rawValue(source.value_or(StorySource::list));
    payload["feed"] = feed;
    if (story.type() == StoryType::storyUGC)
        payload["ugcPayload"] = std::map<std::string, std::string>(story.ugcPayload);
    return payload;
}

platform::UserInfo closePayload(const Story& story, int cardIndex, const std::string& actionText,
                                std::optional<StorySource> source, const std::string& feed) {
    auto payload = storyPayload(story, cardIndex, source, feed);
    payload["action"] = actionText;
    return payload;
}

// Only a missing id gives empty text; an id of 0 is still an id and gives "0".
std::string feedIdText(std::optional<std::int64_t> feedID) { return feedID ? std::to_string(*feedID) : ""; }

EventPayload slideEventPayload(const Story& story, int cardIndex, std::int64_t slideTime, const std::string& feedID) {
    return {{"i", story.serverID()}, {"si", std::to_string(cardIndex)}, {"d", std::to_string(slideTime)}, {"f", feedID}};
}

EventPayload closeEventPayload(const Story& story, const std::string& reason, int cardIndex, std::int64_t storyTime,
                               const std::string& feedID) {
    return {{"i", story.serverID()},
            {"c", reason},
            {"si", std::to_string(cardIndex)},
            {"st", std::to_string(story.cardsCount())},
            {"d", std::to_string(storyTime)},
            {"f", feedID}};
}

ReaderDismissal readerDismissal(bool zoomAllowed, PresentationStyle presentationStyle,
                                std::optional<StorySource> source, bool isPad, bool isSwipedDown) {
    // An empty source equals neither value, so a reader without one never zooms back, although
    // storyPayload reports it as list.
    const bool fromList = source == StorySource::list || source == StorySource::favorite;
    if (zoomAllowed && presentationStyle == PresentationStyle::zoom && fromList) return ReaderDismissal::zoomBack;
    // The order of the tests decides: zoom comes first, so a pad reader opened from a list can
    // still zoom back, while a cross-dissolve reader on a pad disappears at once.
    if (isPad) return ReaderDismissal::immediate;
    if (presentationStyle == PresentationStyle::crossDissolve && !isSwipedDown) return ReaderDismissal::system;
    return ReaderDismissal::slideAway;
}

double backdropAlpha(double referenceWidth) { return referenceWidth < kBackdropOpaqueWidth ? 1.0 : 0.3; }

double swipeFadeFactor(double translationY, double height, double width) {
    // Guards the division below; the negated test also catches a NaN height.
    if (!(height > 0)) return 1;
    // Dragged 200 points down at a height of 800, a reader 390 wide gets 0.75 × 1.0 = 0.75, and
    // one 1024 wide gets 0.75 × 0.3 = 0.225.
    return (height - translationY) / height * backdropAlpha(width);
}

} // namespace kestrevane
