/*
 * Measures the time between the start and the completion of a task on the clock's uptime and
 * reports it in whole milliseconds. A start is stored under a unique key and counted in the family
 * of its plain key; completing and cancelling undo both through one helper. One mutex guards the
 * two maps and the flag, and it is released before the report goes to the network service.
 */
#include "KestrevaneSDK/statistics/ProfilingManager.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/network/ProfilingTimingKey.h"
#include "KestrevaneSDK/network/TimingKind.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/statistics/SharedService.h"

namespace kestrevane {

namespace {

// `date` on the clock's uptime, placed by its distance from the clock's date now.
double profilingUptimeOfDate(double date) {
    // With an uptime of 500, a clock date of 1000 and a date of 998, the result is 500 - 2 = 498.
    auto& clock = platform::Clock::shared();
    return clock.uptime() - (clock.now() - date);
}

} // namespace

SharedService<ProfilingManager>& ProfilingManager::instance() {
    // Never destroyed: requests still ending while the process exits may complete timings.
    static auto* service = new SharedService<ProfilingManager>([] { return std::make_shared<ProfilingManager>(); });
    return *service;
}

ProfilingManager& ProfilingManager::shared() { return *instance().get(); }

void ProfilingManager::resetShared() { instance().reset(); }

std::string ProfilingManager::profilingKeyName(int kind) { return TimingKind::name(kind); }

bool ProfilingManager::needProfiling() const {
    std::lock_guard lock(mutex_);
    return needProfiling_;
}

void ProfilingManager::setNeedProfiling(bool need) {
    std::lock_guard lock(mutex_);
    needProfiling_ = need;
}

std::optional<std::string> ProfilingManager::startTask(int kind, std::optional<std::string> name, double date) {
    if (kind < 0 || kind > TimingKind::named) return std::nullopt;
    const auto plain = profilingTimingKey(kind, name, date, nullptr);
    if (!plain) return std::nullopt;
    const double uptime = profilingUptimeOfDate(date);

    std::lock_guard lock(mutex_);
    std::string key = *plain;
    // Creates the family at its first timing, with the suffix search at 2. Three timings under
    // "a_100" get "a_100", "a_100_2" and "a_100_3"; if the first then ends, the next start takes
    // "a_100" again.
    KeyFamily& family = families_[*plain];
    if (tempProfilingData_.count(key) > 0) {
        // The plain key is taken: the first free "_<n>" from where the last search ended.
        do {
            // One try may not be enough, as the candidate can be another timing's plain key: the
            // name "x_100" started at second 2 already holds "x_100_2".
            key = *plain + "_" + std::to_string(family.nextSuffix++);
        } while (tempProfilingData_.count(key) > 0);
    }
    ++family.open;
    tempProfilingData_[key] = Start{date, uptime, *plain};
    return key;
}

// The caller must hold the mutex. The family is looked up before the timing is erased, because the
// plain key lives in that entry. When the last timing of a family ends, its suffix search starts
// over at 2.
void ProfilingManager::forgetLocked(std::unordered_map<std::string, Start>::iterator found) {
    auto family = families_.find(found->second.plainKey);
    if (family != families_.end() && --family->second.open == 0) families_.erase(family);
    tempProfilingData_.erase(found);
}

void ProfilingManager::completeTask(const std::string& key, double date, int kind, std::optional<std::string> name) {
    const double end = profilingUptimeOfDate(date);
    double elapsed = 0;
    {
        std::lock_guard lock(mutex_);
        auto found = tempProfilingData_.find(key);
        if (found == tempProfilingData_.end()) return;
        // Negative if the end date lies before the start date; it is then reported as 0.
        elapsed = end - found->second.uptime;
        forgetLocked(found);
        // Tested after the key is forgotten, so timings that may not be reported do not pile up in
        // the maps.
        if (!needProfiling_) return;
    }
    // The start keeps neither kind nor name, so the caller has to pass them again here. Without a
    // name the timing ends unreported.
    std::string reportName = profilingKeyName(kind);
    if (reportName.empty()) reportName = name.value_or("");
    if (reportName.empty()) return;
    // A hair over a whole millisecond keeps 0.25 s at 250 ms whatever the binary fractions.
    const auto milliseconds = static_cast<std::int64_t>(std::floor(std::max(0.0, elapsed) * 1000 + 1e-6));
    NetworkService::shared().sendProfilingData(reportName, milliseconds);
}

void ProfilingManager::cancelTask(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = tempProfilingData_.find(key);
    if (found != tempProfilingData_.end()) forgetLocked(found);
}

std::map<std::string, double> ProfilingManager::tempProfilingData() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, double> dates;
    for (const auto& [key, start] : tempProfilingData_) dates.emplace(key, start.date);
    return dates;
}

} // namespace kestrevane
