/*
 * Requests a banner place and turns the answer into a decoded place or an error, reporting
 * failures both as a notice and as an event. Both entry points share one request function and
 * differ only in where the tags come from. Offline, no request is made and the completion runs
 * before the method returns.
 */
#include "KestrevaneSDK/banners/KSVBannersService.h"

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/stories/StoryServiceReports.h"

namespace kestrevane {

namespace {

using BannerReports = StoryServiceReports;

void requestBannerPlace(const std::string& placeID, const std::vector<std::string>& tags,
                  const KSVBannersService::Completion& completion) {
    if (!BannerReports::isConnected()) {
        // The completion runs on the caller's thread and ahead of the two reports, so a caller
        // must not hold a lock that its completion needs.
        if (completion) completion(KSVBannersService::PlaceResult::failure(NetworkError::task()));
        BannerReports::post(NotificationNames::NetworkFailure, KSVBannersService::offlineMessage);
        BannerReports::queueEvent(KSVBannersService::offlineMessage, FailureKind::networkFailure);
        return;
    }
    NetworkService::shared().getBannerPlace(placeID, tags, [completion](NetworkResult answer) {
        KSVBannersService::handleBannerPlaceResponse(answer, completion);
    });
}

// Read at each request, so changed settings count from the next load; without settings the list is
// empty.
std::vector<std::string> currentBannerTags() {
    const auto settings = NetworkService::shared().settings();
    return settings ? settings->tags() : std::vector<std::string>{};
}

} // namespace

void KSVBannersService::loadPlace(const std::string& placeID, Completion completion) const {
    requestBannerPlace(placeID, currentBannerTags(), completion);
}

// Uses the given tags as they are: an empty list does not fall back to the settings' tags.
void KSVBannersService::preloadPlace(const std::string& placeID, std::vector<std::string> tags,
                                     Completion completion) const {
    requestBannerPlace(placeID, tags, completion);
}

// Here, unlike offline, the reports come before the completion. A failed request passes its own
// error on.
void KSVBannersService::handleBannerPlaceResponse(const NetworkResult& answer, const Completion& completion) {
    if (answer.isFailure()) {
        logError(KSVLogLevel::banner, "Banners place request failed: " + description(answer.error()),
                 "handleBannerPlaceResponse(_:completion:)", __LINE__);
        BannerReports::queueEvent(loadingFailureMessage, FailureKind::bannersFailure);
        BannerReports::post(NotificationNames::KSVBannersFailure, loadingFailureMessage);
        BannerReports::completeOnMain(completion, PlaceResult::failure(answer.error()));
        return;
    }
    auto place = BannerReports::decode(answer.value(), [](const JSON& json) { return KSVBannerPlace::decode(json); });
    if (place) {
        BannerReports::completeOnMain(completion, PlaceResult::success(std::move(*place)));
        return;
    }
    BannerReports::queueEvent(decodingFailureMessage, FailureKind::bannersFailure);
    BannerReports::post(NotificationNames::KSVBannersFailure, decodingFailureMessage);
    // This is the same error as offline, so only the reported message tells the two apart.
    BannerReports::completeOnMain(completion, PlaceResult::failure(NetworkError::task()));
}

} // namespace kestrevane
