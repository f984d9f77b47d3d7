/*
 * Sets up the API event queue for banners and owns its one instance. An event enters with its
 * banner id, and the base classes store it and later build its request from the record.
 */
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"

#include <utility>

#include "KestrevaneSDK/statistics/SharedService.h"

namespace kestrevane {

// The id key must be set, since makeRequest dereferences it. The false keeps recording on in
// anonymous mode.
BannerStatisticManager::BannerStatisticManager(platform::UserDefaults& defaults)
    : APIStatisticCollector(Configuration{dataKey, tempDataKey, "banner_id", false, passingNames(), KSVLogLevel::banner},
                            "banner/", defaults) {}

SharedService<BannerStatisticManager>& BannerStatisticManager::instance() {
    // Never destroyed: work still running while the process exits may record events.
    static auto* service = new SharedService<BannerStatisticManager>([] {
        return std::shared_ptr<BannerStatisticManager>(new BannerStatisticManager(platform::UserDefaults::standard()));
    });
    return *service;
}

// The reference is good only while the service holds the instance, so do not keep it across
// resetShared().
BannerStatisticManager& BannerStatisticManager::shared() { return *instance().get(); }

void BannerStatisticManager::resetShared() { instance().reset(); }

void BannerStatisticManager::addEvent(std::string name, StatisticPayload payload, std::string bannerID) {
    StatisticQueue::addEvent(std::move(name), std::move(payload), false, std::move(bannerID));
}

} // namespace kestrevane
