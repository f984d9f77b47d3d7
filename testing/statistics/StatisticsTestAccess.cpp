#include "testing/statistics/StatisticsTestAccess.h"

#include <utility>

#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"

namespace kestrevane {

void StatisticsTestAccess::reset() {
    StatisticService::resetShared();
    ProfilingManager::resetShared();
    StatisticManager::resetShared();
    BannerStatisticManager::resetShared();
    IAMStatisticManager::resetShared();
}

void StatisticsTestAccess::setEventStatisticHosts(std::optional<std::string> production,
                                                  std::optional<std::string> test) {
    StatisticManager::setHosts(std::move(production), std::move(test));
}

} // namespace kestrevane
