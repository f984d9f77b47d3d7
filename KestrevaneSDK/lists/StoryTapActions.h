#pragma once
// What a tap on a story that leads out of the library does, shared by the story lists and
// the stack feed: following the story's deep link or opening its game instead of a reader.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/ActionType.h"
#include "KestrevaneSDK/core/StoriesType.h"

namespace kestrevane {

class Reader;

/// One tap that leaves the library, as a story list describes it.
struct StoryTap {
    std::string storyID;
    /// The list's feed, handed to the link handler as `StoriesType.list(feed)`.
    std::string feed;
    /// The list's open reader, sent with "storyUpdate" as "reader" when there is one.
    std::shared_ptr<Reader> reader;
    /// Reading rows are written only for lists of ordinary stories.
    bool readingStatistics = true;
    /// The event statistic of a deep link (its name and payload).
    std::string eventName;
    std::map<std::string, std::string> eventPayload;
    /// The list's own link handler; the entry object's `onActionWith` when empty.
    std::function<void(const std::string&, ActionType, const StoriesType&)> handler;
};

struct StoryTapActions {
    /// Marks the story opened ("storyUpdate" with {"id"} first, then the opened-stories
    /// record), writes reading row 1 for slide 0 now and row 2 0.1 s later (followed by a
    /// flush), queues the "link" event ("i" story, "t" link, "f" the feed id or ""), then hands
    /// the link to the host's `onActionWith` (as a deep link of the list `feed`) or, without
    /// one, to the system opener (which refuses text that is no URL or would run code).
    static void openDeepLink(const std::string& storyID, const std::string& deepLink,
                             std::optional<std::int64_t> feedID, const std::string& feed);
    /// Marks the story opened as above, writes reading row 1 now and flushes 0.1 s later,
    /// then opens the game `gameID` through the games service.
    static void openGame(const std::string& storyID, const std::string& gameID);
    /// The same roads for a story list's tap (see StoryTap).
    static void openDeepLink(const StoryTap& tap, const std::string& deepLink);
    static void openGame(const StoryTap& tap, const std::string& gameID);

private:
    static void markOpened(const std::string& storyID, const std::shared_ptr<Reader>& reader);
};

} // namespace kestrevane
