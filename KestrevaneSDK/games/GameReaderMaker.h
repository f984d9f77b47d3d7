#pragma once
// Game readers for an opener that presents them itself (the in-app message reader, through the
// core's `GameReaderOpening`): a reader made here is not kept by the entry object, is presented
// and kept by its opener, and tells the opener (`GameReaderHost`, held weakly) instead of the
// host's callbacks when the page asks for a link, for goods or ends. A host gone by then hears
// nothing. Main thread.
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/core/GameReaderOpening.h"

namespace kestrevane {

class GameReaderMaker final : public GameReaderOpening {
public:
    std::shared_ptr<platform::ViewController> makeGameReader(const GameOpening& game,
                                                             const std::shared_ptr<GameReaderHost>& host,
                                                             std::optional<platform::UserInfo> notificationInfo,
                                                             std::function<void()> didDisappear) override;
};

} // namespace kestrevane
