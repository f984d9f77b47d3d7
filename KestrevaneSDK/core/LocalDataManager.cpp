#include "KestrevaneSDK/core/LocalDataManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/platform/dispatch/Clock.h"
#include "KestrevaneSDK/platform/foundation/UserDefaults.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

namespace {

using platform::PlistValue;
using Times = std::map<std::string, std::int64_t>;

std::optional<std::string> currentUserID() {
    auto settings = AreaService<NetworkClient>::get()->settings();
    if (!settings) return std::nullopt;
    return settings->userID;
}

std::string openedKey(const std::string& user) {
    return std::string(LocalDataManager::keyPrefix) + "opened." + user;
}

std::string shownKey(const std::string& prefix, const std::string& user) {
    return std::string(LocalDataManager::keyPrefix) + prefix + user;
}

std::optional<std::vector<std::string>> stringArray(const platform::UserDefaults& defaults,
                                                    const std::string& key) {
    auto value = defaults.object(key);
    if (!value) return std::nullopt;
    return value->asStringArray();
}

std::optional<Times> times(const platform::UserDefaults& defaults, const std::string& key) {
    auto value = defaults.object(key);
    if (!value || !value->isDictionary()) return std::nullopt;
    Times result;
    for (const auto& [id, time] : *value->asDictionary()) {
        const std::int64_t* seconds = time.asInteger();
        if (!seconds) return std::nullopt;
        result[id] = *seconds;
    }
    return result;
}

std::vector<std::string> openedRecord(const platform::UserDefaults& defaults, const std::string& user) {
    if (auto record = stringArray(defaults, openedKey(user))) return *record;
    return stringArray(defaults, user).value_or(std::vector<std::string>{});
}

Times shownRecord(const platform::UserDefaults& defaults, const std::string& prefix,
                  const std::string& user) {
    if (auto record = times(defaults, shownKey(prefix, user))) return *record;
    return times(defaults, prefix + user).value_or(Times{});
}

} // namespace

LocalDataManager& LocalDataManager::shared() {
    static LocalDataManager manager(platform::UserDefaults::standard());
    return manager;
}

LocalDataManager::LocalDataManager(platform::UserDefaults& defaults) : defaults(defaults) {}

void LocalDataManager::markOpened(const std::string& storyID) {
    auto user = currentUserID();
    if (!user) return;
    std::lock_guard lock(mutex_);
    auto record = openedRecord(defaults, *user);
    if (std::find(record.begin(), record.end(), storyID) == record.end()) record.push_back(storyID);
    defaults.set(PlistValue(record), openedKey(*user));
}

bool LocalDataManager::isOpened(const std::string& storyID) const {
    auto user = currentUserID();
    if (!user) return false;
    std::lock_guard lock(mutex_);
    auto record = openedRecord(defaults, *user);
    return std::find(record.begin(), record.end(), storyID) != record.end();
}

void LocalDataManager::markShown(const std::string& id, const std::string& prefix) {
    auto user = currentUserID();
    if (!user) return;
    auto now = static_cast<std::int64_t>(std::trunc(platform::Clock::shared().now()));
    std::lock_guard lock(mutex_);
    auto record = shownRecord(defaults, prefix, *user);
    record[id] = now;
    PlistValue::Dictionary stored;
    for (const auto& [key, time] : record) stored[key] = PlistValue(static_cast<long long>(time));
    defaults.set(PlistValue(std::move(stored)), shownKey(prefix, *user));
}

std::optional<std::int64_t> LocalDataManager::shownTime(const std::string& id,
                                                        const std::string& prefix) const {
    auto user = currentUserID();
    if (!user) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto record = shownRecord(defaults, prefix, *user);
    auto it = record.find(id);
    if (it == record.end()) return std::nullopt;
    return it->second;
}

bool LocalDataManager::hasShown(const std::string& id, const std::string& prefix) const {
    return shownTime(id, prefix).has_value();
}

} // namespace kestrevane
