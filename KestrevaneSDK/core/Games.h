#pragma once
// Games: preloading the session's games, opening and closing the game reader, and stopping
// the game downloads; implemented by the games area, registered at start-up.
//
// Not registered: no game opens (false); there is nothing to preload, close or cancel.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/core/StoryType.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

/// A story a finished game asks to show: its id and the slide to show.
struct GameStoryTarget {
    std::int64_t id = 0;
    std::int64_t slideIndex = 0;
    bool operator==(const GameStoryTarget&) const = default;
};

/// The story page that opened a game: it hears the game's links and its end. Main thread.
class GameStoryListener {
public:
    virtual ~GameStoryListener() = default;
    /// The game asks to open a link.
    virtual void gameOpenLink(const std::string& link) = 0;
    /// The game ended with its result text and, optionally, a link to open or a story to show.
    virtual void gameFinished(const std::string& result, const std::optional<std::string>& link,
                              const std::optional<GameStoryTarget>& story) = 0;
};

/// The story a game is opened from: the game carries its type and where its page stood (the
/// game's own story fields), and reports back to the page, which it holds weakly.
struct GameStoryContext {
    StoryType storyType = StoryType::story;
    std::string storyID;
    std::int64_t slideIndex = 0;
    std::string storyTitle;
    std::vector<std::string> storyTags;
    std::int64_t cardsCount = 0;
    std::weak_ptr<GameStoryListener> page;
};

/// A game to open: its instance id and, for a game a story page opens, that story. A plain id
/// converts, so an opener without a story passes its id as before.
struct GameOpening {
    GameOpening(std::string id) : gameID(std::move(id)) {}  // NOLINT(google-explicit-constructor)
    GameOpening(const char* id) : gameID(id) {}             // NOLINT(google-explicit-constructor)
    GameOpening(std::string id, GameStoryContext fromStory) : gameID(std::move(id)), story(std::move(fromStory)) {}

    std::string gameID;
    std::optional<GameStoryContext> story;
};

class Games {
public:
    virtual ~Games() = default;

    /// Cancels the game downloads and empties the game task queue.
    virtual void cancelTasks() = 0;
    /// Preloads the games of the current session.
    virtual void preload() = 0;
    /// Opens a game (the games area runs its own checks); true when it was shown. Exactly once.
    /// A game opened from a story carries that story's context (`GameOpening::story`).
    virtual void open(const GameOpening& game, std::optional<platform::UserInfo> notificationInfo,
                      std::function<void(bool)> complete) = 0;
    /// Closes the open game reader.
    virtual void close() = 0;

    static std::shared_ptr<Games> fallback();
};

} // namespace kestrevane
