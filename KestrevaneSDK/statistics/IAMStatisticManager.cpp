/*
 * Sets up the API event queue for in-app messages and owns its one instance. It differs from the
 * banner collector in its keys, its path and its rule for anonymous mode.
 */
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"

#include <utility>

#include "KestrevaneSDK/statistics/SharedService.h"

namespace kestrevane {

// The true stops recording in anonymous mode, where the banner collector passes false.
IAMStatisticManager::IAMStatisticManager(platform::UserDefaults& defaults)
    : APIStatisticCollector(Configuration{dataKey, tempDataKey, "message_id", true, passingNames(), KSVLogLevel::iam},
                            "inappmessaging/message/", defaults) {}

SharedService<IAMStatisticManager>& IAMStatisticManager::instance() {
    // Never destroyed: work still running while the process exits may record events.
    static auto* service = new SharedService<IAMStatisticManager>([] {
        return std::shared_ptr<IAMStatisticManager>(new IAMStatisticManager(platform::UserDefaults::standard()));
    });
    return *service;
}

IAMStatisticManager& IAMStatisticManager::shared() { return *instance().get(); }

void IAMStatisticManager::resetShared() { instance().reset(); }

// The false means not forced, so while the session does not allow statistics an event is recorded
// only if passingNames() lists it.
void IAMStatisticManager::addEvent(std::string name, StatisticPayload payload, std::string messageID) {
    StatisticQueue::addEvent(std::move(name), std::move(payload), false, std::move(messageID));
}

} // namespace kestrevane
