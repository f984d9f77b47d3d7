/*
 * Gives tests a way to flush, drop and redirect the shared statistics services, by going through
 * the reading, banner and in-app message queues in turn.
 */
#include "testing/statistics/StatisticsTestAccess.h"

#include <utility>

#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/SharedService.h"
#include "KestrevaneSDK/statistics/StatisticService.h"

namespace kestrevane {

void StatisticsTestAccess::waitForStoreWrites() {
    // A manager without a current queue has nothing to wait for and is skipped.
    if (auto queue = StatisticManager::instance().current()) queue->waitForStoreWrites();
    if (auto queue = BannerStatisticManager::instance().current()) queue->waitForStoreWrites();
    if (auto queue = IAMStatisticManager::instance().current()) queue->waitForStoreWrites();
}

void StatisticsTestAccess::reset() {
    // Must come before the queues are dropped: a write still running could otherwise change the
    // stores after fresh queues have read them.
    waitForStoreWrites();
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
