/*
 * Defines the structs that KSVEventTypes.h only declares, so code that builds or reads an event
 * needs this header. Four streams wrap a `std::variant`: the sender stores one case struct in
 * `value`, and the handler finds out which with `std::visit` or `std::get_if`. Failure is a flat
 * record instead, told apart by its `kind`. A default-built variant holds its first alternative,
 * so the order of the types in each `Value` also decides what an unfilled event looks like.
 */
#pragma once
// The host event streams. Each nested type is one stream, delivered to its handler of the
// entry object on the main queue: Story -> storiesEvent, Game -> gameEvent, IAMessage ->
// inAppMessagesEvent, KSVBanner -> ksvBannerEvent, Failure -> failureEvent.
// A stream value holds exactly one case (a small struct) in `value`.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KestrevaneSDK/core/CloseStoryAction.h"
#include "KestrevaneSDK/core/GameStoryData.h"
#include "KestrevaneSDK/core/InAppMessageData.h"
#include "KestrevaneSDK/core/KSVBannerData.h"
#include "KestrevaneSDK/core/KSVEventTypes.h"
#include "KestrevaneSDK/core/ShowStoryAction.h"
#include "KestrevaneSDK/core/SlideData.h"
#include "KestrevaneSDK/core/StoryData.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

struct KSVEvent::Story {
    // First alternative of `Value`: a default-built Story reads as StoriesLoaded with no feed and
    // no stories.
    struct StoriesLoaded { std::optional<std::string> feed; std::vector<StoryData> stories; };
    struct UgcStoriesLoaded { std::vector<StoryData> stories; };
    struct ClickOnStory { StoryData storyData; int index = 0; };
    struct ShowStory { StoryData storyData; ShowStoryAction action = ShowStoryAction::open; };
    struct CloseStory { SlideData slideData; CloseStoryAction action = CloseStoryAction::click; };
    struct ClickOnButton { SlideData slideData; std::string link; };
    struct ShowSlide { SlideData slideData; };
    // `value` starts as false in the like, dislike and favorite cases, so a sender that means true
    // has to set it.
    struct LikeStory { SlideData slideData; bool value = false; };
    struct DislikeStory { SlideData slideData; bool value = false; };
    struct FavoriteStory { SlideData slideData; bool value = false; };
    struct ClickOnShareStory { SlideData slideData; };
    struct StoryWidgetEvent {
        // Optional here, while the other slide cases carry a plain SlideData: a handler must check
        // it before reading.
        std::optional<SlideData> slideData;
        std::string name;
        std::optional<platform::UserInfo> data;
    };
    using Value = std::variant<StoriesLoaded, UgcStoriesLoaded, ClickOnStory, ShowStory,
                               CloseStory, ClickOnButton, ShowSlide, LikeStory, DislikeStory,
                               FavoriteStory, ClickOnShareStory, StoryWidgetEvent>;
    Value value;
};

// Every case carries `gameData`, whose slide and game id are both optional, so a handler has to
// allow for either being absent.
struct KSVEvent::Game {
    struct StartGame { GameStoryData gameData; };
    struct CloseGame { GameStoryData gameData; };
    // `result` is not optional, so the type itself cannot tell a missing result from an empty one.
    struct FinishGame { GameStoryData gameData; platform::UserInfo result; };
    struct EventGame { GameStoryData gameData; std::string name; platform::UserInfo payload; };
    // Game failures travel on this stream; `Failure::Kind` has no entry for them.
    struct GameFailure { GameStoryData gameData; std::string message; };
    using Value = std::variant<StartGame, CloseGame, FinishGame, EventGame, GameFailure>;
    Value value;
};

struct KSVEvent::IAMessage {
    // One event covers the whole list of messages, while the other cases concern a single message.
    struct Preloaded { std::vector<InAppMessageData> messages; };
    struct Show { InAppMessageData iamData; };
    struct Close { InAppMessageData iamData; };
    struct ClickOnButton { InAppMessageData iamData; std::string link; };
    struct WidgetEvent {
        InAppMessageData iamData;
        std::string name;
        std::optional<platform::UserInfo> data;
    };
    using Value = std::variant<Preloaded, Show, Close, ClickOnButton, WidgetEvent>;
    Value value;
};

// Case names such as Show and ClickOnButton also occur in IAMessage but are separate types, so
// qualify them with their stream.
struct KSVEvent::KSVBanner {
    // The place may be absent here, whereas Preloaded requires one.
    struct BannersLoaded { std::optional<std::string> placeID; };
    struct Preloaded { std::string placeID; std::vector<KSVBannerData> banners; };
    struct Show { KSVBannerData bannerData; };
    struct ClickOnButton { KSVBannerData bannerData; std::string link; };
    struct WidgetEvent {
        KSVBannerData bannerData;
        std::string name;
        std::optional<platform::UserInfo> data;
    };
    using Value = std::variant<BannersLoaded, Preloaded, Show, ClickOnButton, WidgetEvent>;
    Value value;
};

/// A failure report. Cases in order: sessionFailure, storyFailure, inAppMessageFailure,
/// bannersFailure, currentStoryFailure, networkFailure (each with a message) and
/// requestFailure (message and HTTP status code).
struct KSVEvent::Failure {
    enum class Kind {
        sessionFailure,
        storyFailure,
        inAppMessageFailure,
        bannersFailure,
        currentStoryFailure,
        networkFailure,
        requestFailure,
    };

    // The default is not the first enumerator: a default-built Failure reads as a networkFailure
    // with an empty message.
    Kind kind = Kind::networkFailure;
    std::string message;
    /// Set for `requestFailure` only.
    std::optional<int> statusCode;

    // These factories keep `kind` and `statusCode` in step: the trailing `{}` leaves the code
    // unset. The braces fill the members by position, so the order kind, message, statusCode must
    // stay.
    static Failure sessionFailure(std::string m) { return {Kind::sessionFailure, std::move(m), {}}; }
    static Failure storyFailure(std::string m) { return {Kind::storyFailure, std::move(m), {}}; }
    static Failure inAppMessageFailure(std::string m) { return {Kind::inAppMessageFailure, std::move(m), {}}; }
    static Failure bannersFailure(std::string m) { return {Kind::bannersFailure, std::move(m), {}}; }
    static Failure currentStoryFailure(std::string m) { return {Kind::currentStoryFailure, std::move(m), {}}; }
    static Failure networkFailure(std::string m) { return {Kind::networkFailure, std::move(m), {}}; }
    // The one factory that sets a code: `requestFailure("x", 404)` gives `statusCode` 404.
    static Failure requestFailure(std::string m, int code) { return {Kind::requestFailure, std::move(m), code}; }

    bool operator==(const Failure&) const = default;
};

} // namespace kestrevane
