/*
 * Takes preload and show requests for in-app messages and reports each outcome through a callback,
 * since the methods return nothing.
 */
#pragma once
// In-app message preload and display through the entry object.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class InAppMessagesAPI {
public:
    using Tags = std::vector<std::string>;
    void preloadInAppMessages(std::optional<Tags> ids, std::optional<Tags> tags,
                              std::function<void(Result<bool, KSVError>)> complete);
    void showInAppMessageWith(const std::string& id, bool onlyPreloaded, std::function<void(bool)> completion);
    // The `tags` argument picks the overload: three arguments show by id, four by event.
    void showInAppMessageWith(const std::string& event, bool onlyPreloaded, std::optional<Tags> tags,
                                   std::function<void(bool)> completion);

private:
    friend class KestrevaneAPI;
    // Private, so hosts cannot create one; the befriended KestrevaneAPI can.
    InAppMessagesAPI() = default;
};

} // namespace kestrevane
