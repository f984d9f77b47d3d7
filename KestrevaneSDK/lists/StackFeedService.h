#pragma once
// Stack feeds: loads a feed for the host as one stack value, remembers every feed that came
// back with stories in the entry object's `stackFeeds` (under the name the host asked for,
// "default" for none; the value's `feed` is the same name, so it finds its remembered feed
// again), and moves the host's stacks on when a story of a remembered feed is opened anywhere
// in the library.
//
// Showing a stack: reports the click on its top story, then follows the top story's deep link,
// opens its game, or presents a reader over the remembered feed (only the stories not yet
// opened when the top story is new) starting at the top story. `showing(true)` once the
// reader is presented; false on every other road, also when the value does not describe the
// top story, every story is hidden from the reader, or no controller can present it. The
// entry object keeps the reader as `stackReader` only once it is presented.
//
// Threads: the entry object's checks have passed before `loadStackFeed` runs. The answer is
// handled on the main queue; "storyUpdate" may be posted from any thread, and its handling
// (the remembered feeds and the host's `stackFeedUpdate`) is moved to the main queue (at
// once when posted there).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/StackFeeds.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

namespace kestrevane {

class Kestrevane;

class StackFeedService final : public StackFeeds {
public:
    void loadStackFeed(std::optional<std::string> feed, LoadCompletion complete) override;
    void showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                         std::function<void(bool)> showing) override;

    /// Marks the story of "storyUpdate"'s "id" opened in every remembered feed that holds it
    /// and hands the host, per such feed, the stack moved to the story after it. Main queue.
    static void stackFeedsMarkStoryOpened(Kestrevane& entry, const platform::UserInfo& userInfo);

private:
    /// The host's click event (next turn) and "ClickOnStory" (now) for the story at `index`.
    static void reportStackClick(const StackFeedObject& object, int index);
};

} // namespace kestrevane
