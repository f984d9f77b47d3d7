/*
 * Connects the SDK's statistics interfaces to the singletons that do the work.
 * `installStatisticsServices` registers one stateless adapter per interface, and each adapter call
 * looks up its singleton anew and forwards the arguments. No adapter keeps a pointer to a
 * singleton, so a replaced instance is picked up at the next call. Code that uses the interfaces
 * therefore needs no knowledge of the classes behind them.
 */
#include "KestrevaneSDK/statistics/StatisticsInstall.h"

#include <memory>
#include <utility>

#include "KestrevaneSDK/core/Profiling.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/network/StatisticsSink.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/statistics/BannerStatisticManager.h"
#include "KestrevaneSDK/statistics/IAMStatisticManager.h"
#include "KestrevaneSDK/statistics/ProfilingManager.h"
#include "KestrevaneSDK/statistics/StatisticManager.h"
#include "KestrevaneSDK/statistics/StatisticService.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

// Each service below speaks for the current instance of its singleton.

class SharedReadingStatistics final : public ReadingStatistics {
public:
    void stop() override { StatisticService::shared().stop(); }
    // Also starts the send timer if rows are already waiting.
    void switchedOn() override { StatisticService::shared().addObservers(); }
    // While the send timer runs this changes nothing, so observation can outlast the switch-off.
    void switchedOff() override { StatisticService::shared().removeObserversUnlessTiming(); }
    void setAllowed(bool allowed) override { StatisticService::shared().setSendStatistic(allowed); }
};

class SharedProfiling final : public Profiling {
public:
    // The returned key is what `completeTask` and `cancelTask` take to refer to the task; the
    // result is empty when no key was given out.
    std::optional<std::string> startTask(int kind, std::optional<std::string> name, double date) override {
        return ProfilingManager::shared().startTask(kind, std::move(name), date);
    }
    void completeTask(const std::string& key, double date, int kind, std::optional<std::string> name) override {
        ProfilingManager::shared().completeTask(key, date, kind, std::move(name));
    }
    void cancelTask(const std::string& key) override { ProfilingManager::shared().cancelTask(key); }
    void setNeedProfiling(bool need) override { ProfilingManager::shared().setNeedProfiling(need); }
    // This interface returns a plain string, so an empty one stands for a timing that did not
    // start.
    std::string startRemoveAllFavoritesTiming() override {
        return ProfilingManager::shared()
            .startTask(TimingKind::apiFavoriteRemoveAll, std::nullopt, platform::Clock::shared().now())
            .value_or("");
    }
};

// Permission and start are separate calls for each of the three managers; the adapter neither
// links them nor enforces an order.
class SharedStatisticsSink final : public StatisticsSink {
public:
    void setEventStatisticsAllowed(bool allowed) override { StatisticManager::shared().setSendStatistic(allowed); }
    void setIAMStatisticsAllowed(bool allowed) override { IAMStatisticManager::shared().setSendStatistic(allowed); }
    void setBannerStatisticsAllowed(bool allowed) override {
        BannerStatisticManager::shared().setSendStatistic(allowed);
    }
    void startEventStatistics(std::optional<std::string> userID, std::string sessionID) override {
        StatisticManager::shared().start(std::move(userID), std::move(sessionID));
    }
    void startIAMStatistics(std::optional<std::string> userID, std::string sessionID) override {
        IAMStatisticManager::shared().start(std::move(userID), std::move(sessionID));
    }
    void startBannerStatistics(std::optional<std::string> userID, std::string sessionID) override {
        BannerStatisticManager::shared().start(std::move(userID), std::move(sessionID));
    }
};

} // namespace

// Creates just the adapters; the services behind them are first looked up when an adapter is
// called.
void installStatisticsServices() {
    AreaService<ReadingStatistics>::set(std::make_shared<SharedReadingStatistics>());
    AreaService<Profiling>::set(std::make_shared<SharedProfiling>());
    AreaService<StatisticsSink>::set(std::make_shared<SharedStatisticsSink>());
}

} // namespace kestrevane
