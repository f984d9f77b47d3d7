#pragma once
// Games: preloading the session's games, opening and closing the game reader, and stopping
// the game downloads; implemented by the games area, registered at start-up.
//
// Not registered: no game opens (false); there is nothing to preload, close or cancel.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

class Games {
public:
    virtual ~Games() = default;

    /// Cancels the game downloads and empties the game task queue.
    virtual void cancelTasks() = 0;
    /// Preloads the games of the current session.
    virtual void preload() = 0;
    /// Opens a game (the games area runs its own checks); true when it was shown. Exactly once.
    virtual void open(const std::string& gameID, std::optional<platform::UserInfo> notificationInfo,
                      std::function<void(bool)> complete) = 0;
    /// Closes the open game reader.
    virtual void close() = 0;

    static std::shared_ptr<Games> fallback();
};

} // namespace kestrevane
