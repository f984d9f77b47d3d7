#pragma once
// In-app messages: preloading them and showing one by id or by event (the entry object's
// checks already passed); implemented by the messages area, registered at start-up.
//
// Not registered: a preload fails with "In-app message service is not available"; nothing is
// shown (false).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class InAppMessages {
public:
    using BoolCompletion = std::function<void(bool)>;
    using Tags = std::vector<std::string>;
    virtual ~InAppMessages() = default;

    /// Preloads the messages `ids` (all without) for `tags`. Exactly once.
    virtual void preload(std::optional<Tags> ids, Tags tags, std::function<void(Result<bool, KSVError>)> complete) = 0;
    /// Shows the message `id`; true when shown. Exactly once.
    virtual void showByID(const std::string& id, bool onlyPreloaded, BoolCompletion complete) = 0;
    /// Shows the message for `event` among the messages of `tags` (the host's `given` tags, else
    /// the settings' tags); true when shown. Exactly once.
    virtual void showByEvent(const std::string& event, bool onlyPreloaded, std::optional<Tags> given, Tags tags,
                             BoolCompletion complete) = 0;

    static std::shared_ptr<InAppMessages> fallback();
};

} // namespace kestrevane
