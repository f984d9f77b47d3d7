#pragma once
// A progress view that can also show the game's splash animation. The game reader uses these
// operations when its progress view offers them. Called on the main queue.
#include <cstdint>
#include <functional>
#include <optional>

#include "KestrevaneSDK/platform/foundation/Data.h"

namespace kestrevane {

class LottiePlaceholderProtocol {
public:
    virtual ~LottiePlaceholderProtocol() = default;
    /// The splash animation to show, or nothing for the plain progress view.
    virtual void setAnimationData(std::optional<Data> data) = 0;
    /// Least time, in milliseconds, a looping animation stays before it may finish.
    virtual void setMinTime(std::int64_t milliseconds) = 0;
    /// Runs `handler` once, on the main queue, when the view may be taken away.
    virtual void finishAnimationWith(std::function<void()> handler) = 0;
    /// Back to progress 0.
    virtual void resetProgress() = 0;
};

} // namespace kestrevane
