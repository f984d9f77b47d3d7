#pragma once
// The entry object's in-app message service: a preload goes to IAMManager and its failure
// becomes the host's error ("Failed to preload in app messages data", the request failure's
// text as reason). Showing is not offered yet: it says once "In-app message display is not
// available" and answers false.
#include "KestrevaneSDK/core/InAppMessages.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

class InAppMessageService final : public Unavailable<InAppMessages> {
public:
    InAppMessageService() : Unavailable("In-app message display", "iam") {}

    void preload(std::optional<Tags> ids, Tags tags, std::function<void(Result<bool, KSVError>)> complete) override;
    void showByID(const std::string& id, bool onlyPreloaded, BoolCompletion complete) override;
    void showByEvent(const std::string& event, bool onlyPreloaded, Tags tags, BoolCompletion complete) override;
};

} // namespace kestrevane
