#include "KestrevaneSDK/messages/InAppMessageService.h"

#include "KestrevaneSDK/messages/IAMManager.h"

namespace kestrevane {

void InAppMessageService::preload(std::optional<Tags> ids, Tags tags,
                                  std::function<void(Result<bool, KSVError>)> complete) {
    IAMManager::shared().preload(std::move(ids), std::move(tags),
                                 [complete = std::move(complete)](Result<bool, NetworkError> result) {
                                     if (!complete) return;
                                     if (result.isSuccess()) {
                                         complete(Result<bool, KSVError>::success(result.value()));
                                     } else {
                                         complete(Result<bool, KSVError>::failure(KSVError::make(
                                             "Failed to preload in app messages data", description(result.error()))));
                                     }
                                 });
}

void InAppMessageService::showByID(const std::string&, bool, BoolCompletion complete) {
    unavailable(__func__);
    if (complete) complete(false);
}

void InAppMessageService::showByEvent(const std::string&, bool, Tags, BoolCompletion complete) {
    unavailable(__func__);
    if (complete) complete(false);
}

} // namespace kestrevane
