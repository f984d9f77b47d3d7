#pragma once
// Games through the entry object: opening and closing a game, and the game reader callbacks.
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class GamesAPI {
public:
    /// Opens the game instance `gameID` (all a host knows of a game: the library fills in the
    /// rest from the launch answer); `complete` receives whether it was shown, exactly once,
    /// also after a failed configuration check (false; the failure is reported as well).
    void openGame(const std::string& gameID, std::optional<platform::UserInfo> notificationInfo,
                  std::function<void(bool)> complete);
    void closeGame();

    std::function<void()> gameReaderWillShow() const;
    void setGameReaderWillShow(std::function<void()> callback);
    std::function<void()> gameReaderDidClose() const;
    void setGameReaderDidClose(std::function<void()> callback);
    using GameComplete =
        std::function<void(const std::string&, std::optional<platform::UserInfo>, std::optional<std::string>)>;
    GameComplete gameComplete() const;
    void setGameComplete(GameComplete callback);

private:
    friend class KestrevaneAPI;
    GamesAPI() = default;
};

} // namespace kestrevane
