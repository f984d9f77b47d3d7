#pragma once
// Names of the notifications the library posts through the default notification centre,
// always with no object. The user info of each is described beside it.
namespace kestrevane::NotificationNames {

// ---- public -----------------------------------------------------------------------------
/// "count" (int), "feed" (feed name or "default").
inline constexpr const char* StoriesLoaded = "StoriesLoaded";
/// "count" (int), "stories" (list of the stories' payload dictionaries).
inline constexpr const char* UGCStoriesLoaded = "UGCStoriesLoaded";
/// The story's payload dictionary; "index" is the list position, "source" "list"/"favorite".
inline constexpr const char* ClickOnStory = "ClickOnStory";
/// The story's payload dictionary plus "action" (a ShowStoryAction raw value).
inline constexpr const char* ShowStory = "ShowStory";
/// The slide's payload dictionary plus "action" (a CloseStoryAction raw value).
inline constexpr const char* CloseStory = "CloseStory";
/// No user info; posted on every scroll event of a reader's pager, for the host.
inline constexpr const char* StoryDidScroll = "StoryDidScroll";
/// The slide's payload dictionary plus "link".
inline constexpr const char* ClickOnButton = "ClickOnButton";
/// The story's payload dictionary plus "index" and "payload" of the slide.
inline constexpr const char* ShowSlide = "ShowSlide";
/// The slide's payload dictionary plus "value" (bool).
inline constexpr const char* LikeStory = "LikeStory";
inline constexpr const char* DislikeStory = "DislikeStory";
inline constexpr const char* FavoriteStory = "FavoriteStory";
/// The slide's payload dictionary.
inline constexpr const char* ClickOnShareStory = "ClickOnShareStory";
/// The slide's payload dictionary plus "widgetName" and "data".
inline constexpr const char* StoryWidgetEvent = "StoryWidgetEvent";
/// The game's payload dictionary ("gameId" plus the story keys).
inline constexpr const char* StartGame = "StartGame";
inline constexpr const char* CloseGame = "CloseGame";
inline constexpr const char* FinishGame = "FinishGame";
/// No user info; the object points at the text of the game's folder path (valid during the post).
inline constexpr const char* GameToClear = "GameToClear";
/// Failures: "message" (text); RequestFailure also "statusCode" (int).
inline constexpr const char* SessionFailure = "SessionFailure";
inline constexpr const char* StoryFailure = "StoryFailure";
inline constexpr const char* CurrentStoryFailure = "CurrentStoryFailure";
inline constexpr const char* InAppMessageFailure = "InAppMessageFailure";
inline constexpr const char* KSVBannersFailure = "BannersFailure";
inline constexpr const char* CurrentInAppMessageFailure = "CurrentInAppMessageFailure";
inline constexpr const char* NetworkFailure = "NetworkFailure";
inline constexpr const char* RequestFailure = "RequestFailure";

// ---- internal: web-page console output ---------------------------------------------------
/// "result": {"type": level word, "source": "story" / "UGCStory" / "Playvault", "message"}.
inline constexpr const char* JSConsoleLog = "JSConsoleLog";
inline constexpr const char* JSConsoleInfo = "JSConsoleInfo";
inline constexpr const char* JSConsoleDebug = "JSConsoleDebug";
inline constexpr const char* JSConsoleWarning = "JSConsoleWarning";
inline constexpr const char* JSConsoleError = "JSConsoleError";

// ---- internal: session, lists, caches, favorites, sound ----------------------------------
/// Settings changed while a reader was open; the entry object closes the readers.
inline constexpr const char* SessionUpdate = "SessionUpdate";
/// The story lists reload.
inline constexpr const char* RefreshLists = "RefreshLists";
/// The statistics switch changed.
inline constexpr const char* StatisticUpdate = "StatisticUpdate";
/// The library's cache folder was deleted.
inline constexpr const char* CacheCleared = "CacheCleared";
/// Clears the script data stores. Posted only by hosts.
inline constexpr const char* ClearLocalData = "ClearLocalData";
/// "id": a story that was opened.
inline constexpr const char* storyUpdate = "storyUpdate";
inline constexpr const char* favoritesUpdate = "favoritesUpdate";
/// "id" when one story was removed; no user info when all were removed.
inline constexpr const char* remoteUnFavorites = "remoteUnFavorites";
/// The entry object's `muted` was written.
inline constexpr const char* soundUpdate = "soundUpdate";
/// The settings' language changed.
inline constexpr const char* LayoutDirectionDidChangeNotification = "LayoutDirectionDidChangeNotification";

} // namespace kestrevane::NotificationNames
