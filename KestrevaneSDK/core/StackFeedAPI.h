/*
 * Declares how stack feeds are fetched, shown and observed through the entry object, with outcomes
 * delivered to callbacks instead of returned.
 */
#pragma once
// Stack feeds through the entry object.
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/core/PanelSettings.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class StackFeedAPI {
public:
    using Update = std::function<void(std::optional<StackFeedObject>)>;
    Update stackFeedUpdate() const;
    void setStackFeedUpdate(Update update);
    // A success may still carry no object, so `complete` has to check the optional as well as the
    // result.
    void getStackFeed(std::optional<std::string> feed,
                      std::function<void(Result<std::optional<StackFeedObject>, KSVError>)> complete);
    void showStackReader(const StackFeedObject& object, std::optional<PanelSettings> panelSettings,
                         std::function<void(bool)> showing);

private:
    friend class KestrevaneAPI;
    // Private, so only the befriended KestrevaneAPI can default-construct it.
    StackFeedAPI() = default;
};

} // namespace kestrevane
