#pragma once
// What a reader's close reports and how the reader leaves the screen: the values each kind of
// close fixes, the close payload, the event-statistics payloads, the dismissal choice and the
// backdrop rule. Pure values; the reader applies them on the main queue.
//
// Close kinds (action text under "action", host action, reason "c", reading-statistics code):
//   close button            "click"          click   "button-close"  1
//   slide script's reason   the reason text  click   "button-close"  1
//   swipe down / over-scroll "swipe"         swipe   "swipe-close"   1
//   past the last story     "auto"           auto    "auto-close"    1
//   programmatic            "custom"         custom  "custom-close"  1 or 2 (caller's)
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/CloseStoryAction.h"
#include "KestrevaneSDK/core/PresentationStyle.h"
#include "KestrevaneSDK/core/StorySource.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class Story;

struct CloseKind {
    std::string actionText;
    CloseStoryAction action = CloseStoryAction::click;
    std::string reason;
    int eventCode = 1;

    /// The close button ("click") or a slide script's reason text.
    static CloseKind click(std::string actionText);
    /// A swipe down released fast enough, or a drag beyond the first or last page.
    static CloseKind swipe();
    /// Moving forward past the last story.
    static CloseKind automatic();
    /// A programmatic close with the caller's reading-statistics code.
    static CloseKind custom(int eventCode);

    bool operator==(const CloseKind&) const = default;
};

/// Pan velocity (points per second, downwards) from which a swipe down closes the reader.
inline constexpr double kSwipeDownCloseVelocity = 500;

/// The story's part of the reader's payloads: "id", "title", "tags", "slidesCount", "index",
/// "source", "feed", and "ugcPayload" for user stories only. A link's payload adds "link".
platform::UserInfo storyPayload(const Story& story, int cardIndex, std::optional<StorySource> source,
                                const std::string& feed);
/// The "CloseStory" user info and the source of the host's closeStory event. `source` falls
/// back to "list" (the pages' own default) for a reader presented without one.
platform::UserInfo closePayload(const Story& story, int cardIndex, const std::string& actionText,
                                std::optional<StorySource> source, const std::string& feed);

/// The decimal text of a feed's numeric id, empty without one.
std::string feedIdText(std::optional<std::int64_t> feedID);

using EventPayload = std::map<std::string, std::string>;
/// The "slide" event: story id, slide index, milliseconds on the slide, feed id text.
EventPayload slideEventPayload(const Story& story, int cardIndex, std::int64_t slideTime, const std::string& feedID);
/// The "close" event: story id, reason, slide index, slide count, milliseconds in the story,
/// feed id text.
EventPayload closeEventPayload(const Story& story, const std::string& reason, int cardIndex, std::int64_t storyTime,
                               const std::string& feedID);

/// How a closing reader leaves the screen.
enum class ReaderDismissal {
    /// Zooms back into the list cover it was opened from (animated dismissal).
    zoomBack,
    /// Disappears at once (pads).
    immediate,
    /// The system's animated dismissal.
    system,
    /// Slides down and fades over 0.3 s, then disappears without animation.
    slideAway,
};

ReaderDismissal readerDismissal(bool zoomAllowed, PresentationStyle presentationStyle,
                                std::optional<StorySource> source, bool isPad, bool isSwipedDown);

/// Reference width below which the reader's backdrop is opaque.
inline constexpr double kBackdropOpaqueWidth = 435;
/// The backdrop's opacity for a reader (or container) `referenceWidth` points wide: 1.0 below
/// 435 points, else 0.3.
double backdropAlpha(double referenceWidth);
/// The fade of a reader dragged down by `translationY` points: (H − ty) / H × the backdrop
/// opacity of its width; 1 for a reader of no height.
double swipeFadeFactor(double translationY, double height, double width);

} // namespace kestrevane
