#pragma once
// Stack feeds: loading one for the host and showing its reader; implemented by the lists
// area, registered at start-up.
//
// Not registered: a load fails with "Stack feed service is not available"; no reader is
// shown (false).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class StackFeeds {
public:
    using LoadCompletion = std::function<void(Result<std::optional<StackFeedObject>, KSVError>)>;
    virtual ~StackFeeds() = default;

    /// Loads a stack feed and remembers it in the entry object's `stackFeeds`. Exactly once.
    virtual void loadStackFeed(std::optional<std::string> feed, LoadCompletion complete) = 0;
    /// Shows the reader (or follows the deep link) of a stack feed value; true when a reader
    /// was shown. Exactly once.
    virtual void showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                                 std::function<void(bool)> showing) = 0;

    static std::shared_ptr<StackFeeds> fallback();
};

} // namespace kestrevane
