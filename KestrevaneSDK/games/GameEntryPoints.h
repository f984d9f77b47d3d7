#pragma once
// Opening and closing the game reader: what the entry object's and `GamesAPI`'s game
// operations and the library's own openers (slides, lists, the story reader) reach through
// the core's `Games` interface.
//
// `openGame` checks, in this order, the service key, the settings and the anonymous mode
// (each a network failure: the host's `failureEvent` on the main queue, "NetworkFailure"
// posted at once, then `complete(false)`), then an empty game id, device-id use off with an
// empty user id, and a user id over 254 UTF-8 bytes (each a `gameFailure` event on the main
// queue, then `complete(false)`, then an `initializ` error record). A game reader already
// shown makes it complete with false. Otherwise one reader is kept in `gameReader()` and
// presented over the first open story reader (list, onboarding, single, stack) or the
// top-most controller (`from` when given): over full screen on a phone, over the current
// context on a pad, cross-dissolve, 435 × 625 preferred. `complete(true)` once presented;
// a presentation that does not happen completes with false and releases the reader, so the
// next `openGame` is not refused. The reader is forgotten when it is dismissed.
//
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"

namespace kestrevane {

class Game;
class GameReader;
class GameReaderDelegate;

class GameEntryPoints final : public Games {
public:
    /// `opener` answers for the game (its links and its end) instead of the host; the reader
    /// keeps it while it lives.
    static void openGame(std::shared_ptr<Game> game, std::shared_ptr<platform::ViewController> from,
                         std::optional<platform::UserInfo> notificationInfo, std::function<void(bool)> complete,
                         std::shared_ptr<GameReaderDelegate> opener = nullptr);
    /// Asks the shown game reader to close; nothing without one.
    static void closeGame();
    /// The game reader shown by `openGame`, if any.
    static std::shared_ptr<GameReader> gameReader();
    /// A new game for the core's description of one: its id and, when it is opened from a
    /// story, that story's type and place.
    static std::shared_ptr<Game> gameFor(const GameOpening& opening);

    void cancelTasks() override;
    void preload() override;
    void open(const GameOpening& game, std::optional<platform::UserInfo> notificationInfo,
              std::function<void(bool)> complete) override;
    void close() override;
};

} // namespace kestrevane
