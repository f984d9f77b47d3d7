#pragma once
// Game readers made for another reader that presents them itself (the in-app message reader):
// the games area makes the reader, the opener presents it and hears the game's answers through
// `GameReaderHost` instead of the host's callbacks. Implemented by the games area, registered
// at start-up.
//
// Not registered: says once that it is not available and makes no reader (nullptr); the opener
// treats that as a reader that could not be presented.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/Games.h"
#include "KestrevaneSDK/core/ReaderDeleagate.h"
#include "KestrevaneSDK/platform/foundation/UserInfo.h"

namespace kestrevane {

namespace platform {
class ViewController;
}

class GoodsObjectProtocol;

/// What a game reader made through `GameReaderOpening` asks of its opener. Main thread.
class GameReaderHost {
public:
    virtual ~GameReaderHost() = default;
    /// The game page asks to open a link.
    virtual void gameReaderOpenLink(const std::string& link) = 0;
    /// The game ended: its data text, its result, and optionally a link to open or a story to
    /// show. A reader closed before its page loaded ends with empty data and neither.
    virtual void gameReaderComplete(const std::string& data, const std::optional<platform::UserInfo>& result,
                                    const std::optional<std::string>& link,
                                    const std::optional<GameStoryTarget>& story) = 0;
    /// Goods objects for the game's widget; `complete` is called exactly once.
    virtual void gameReaderGetGoodsObject(const std::vector<std::string>& skus, GoodsCompletion complete) = 0;
    virtual void gameReaderGoodItemSelected(const std::shared_ptr<GoodsObjectProtocol>& item) = 0;
};

class GameReaderOpening {
public:
    virtual ~GameReaderOpening() = default;

    /// A new game reader for `game`, not yet presented. It answers to `host` (held weakly),
    /// carries `notificationInfo` with its events, and runs `didDisappear` once, after its view
    /// has disappeared for good (dismissed, not merely covered). The caller presents it and
    /// keeps it; nullptr when no reader can be made. Main thread.
    virtual std::shared_ptr<platform::ViewController> makeGameReader(
        const GameOpening& game, const std::shared_ptr<GameReaderHost>& host,
        std::optional<platform::UserInfo> notificationInfo, std::function<void()> didDisappear) = 0;

    static std::shared_ptr<GameReaderOpening> fallback();
};

} // namespace kestrevane
