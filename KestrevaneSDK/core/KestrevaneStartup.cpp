// Start-up, the three notification handlers and the language helpers of the entry object.
#include "KestrevaneSDK/core/Kestrevane.h"

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/MediaCacheSetup.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/core/ReachabilityStarter.h"
#include "KestrevaneSDK/core/ReaderProtocol.h"
#include "KestrevaneSDK/core/ReadingStatistics.h"
#include "KestrevaneSDK/core/ScriptDataStores.h"
#include "KestrevaneSDK/core/StackFeedObject.h"
#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/Locale.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

void Kestrevane::initWith(const std::string& serviceKey, std::optional<std::string> testKey,
                          std::optional<Settings> settings) {
    // Each service is fetched through AreaService at the moment of use, here and in the handlers
    // below; this object keeps no pointer to any of them.
    AreaService<ReachabilityStarter>::get()->startMonitoring();
    auto client = AreaService<NetworkClient>::get();
    client->setServiceKey(serviceKey);
    client->setTestKey(std::move(testKey));
    // Copied rather than moved, because the same settings are passed on once more below. The test
    // key above is moved, as that is its last use.
    client->setSettings(settings);
    std::string root = platform::FileManager::cachesDirectory() + "/Kestrevane";
    AreaService<MediaCacheSetup>::get()->setUp(root);
    // The client already holds these settings, so this write finds nothing changed; it copies
    // the anonymous flag and the settings' placeholder tables into the entry object.
    setSettings(settings);
    registerObservers();
}

// The handlers hold a plain `this`, so the object must stay alive until removeObservers has run.
// Passing `this` as the last argument ties the three registrations to the object, which lets one
// removeObserver call drop them together.
void Kestrevane::registerObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Makes a repeated start harmless: without it a second initWith would leave two registrations,
    // and one SessionUpdate would close the readers and fetch the feeds twice.
    center.removeObserver(static_cast<const void*>(this));
    center.addObserver(NotificationNames::ClearLocalData,
                       [this](const platform::Notification& n) { clearLocalData(n); }, this);
    center.addObserver(NotificationNames::CacheCleared,
                       [this](const platform::Notification& n) { cacheCleared(n); }, this);
    center.addObserver(NotificationNames::SessionUpdate,
                       [this](const platform::Notification& n) { sessionUpdate(n); }, this);
}

void Kestrevane::removeObservers() {
    platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void Kestrevane::clearLocalData(const platform::Notification&) {
    AreaService<ScriptDataStores>::get()->clear();
}

// Lets go of readers that are not on screen. One that is open keeps its reference, so clearing the
// cache does not pull it away from the user.
void Kestrevane::cacheCleared(const platform::Notification&) {
    if (singleReader && !singleReader->isOpened()) singleReader = nullptr;
    if (onboardingReader && !onboardingReader->isOpened()) onboardingReader = nullptr;
    if (stackReader && !stackReader->isOpened()) stackReader = nullptr;
}

// Closes the readers first and does the rest in the completion, so lists and feeds are refreshed
// only after the closing is reported.
void Kestrevane::sessionUpdate(const platform::Notification&) {
    logMessage(KSVLogLevel::network, "Session update", "sessionUpdate(_:)", __LINE__);
    // Raised before closeReader so that it holds for the whole closing; the completion lowers it
    // again.
    forcedReaderClose = true;
    std::weak_ptr<Kestrevane> weak = weak_from_this();
    closeReader([weak] {
        auto self = weak.lock();
        if (self) self->forcedReaderClose = false;
        logMessage(KSVLogLevel::reader, "Readers closed", "sessionUpdate(_:)", __LINE__);
        auto deferred = AreaService<NetworkClient>::get()->dashSettings();
        // Statistics keep running only when settings were kept aside and they are anonymous. With
        // none kept aside, or with a named user, they stop.
        if (!deferred || !deferred->anonymous()) AreaService<ReadingStatistics>::get()->stop();
        platform::NotificationCenter::defaultCenter().post(NotificationNames::RefreshLists);
        // The steps above need no entry object and run even if it has gone; the feeds below belong
        // to it.
        if (!self) return;
        // The names are copied first, so that a change to stackFeeds during getStackFeed cannot
        // invalidate the loop.
        std::vector<std::string> feeds;
        for (const auto& entry : self->stackFeeds) feeds.push_back(entry.first);
        for (const auto& feed : feeds) {
            self->getStackFeed(feed, [weak](Result<std::optional<StackFeedObject>, KSVError> result) {
                auto entry = weak.lock();
                // A failed fetch is skipped without telling the host. A success is passed on even
                // when it carries no feed object.
                if (!entry || result.isFailure()) return;
                if (entry->stackFeedUpdate) entry->stackFeedUpdate(result.value());
            });
        }
    });
}

std::string Kestrevane::currentLanguage() const {
    auto current = settings();
    return languageFor(current ? current->lang() : std::nullopt);
}

// A language present in the settings is returned as it stands, without a check. Otherwise the
// first preferred language of the device is used, or an empty string if there is none.
std::string Kestrevane::languageFor(const std::optional<std::string>& settingsLanguage) {
    if (settingsLanguage) return *settingsLanguage;
    auto languages = platform::Locale::preferredLanguages();
    return languages.empty() ? std::string() : std::move(languages.front());
}

// The settings' language decides whenever a language code can be drawn from it, so a left-to-right
// language gives false even inside a right-to-left application. Without settings, language or
// code, the application's own layout direction is the answer.
bool Kestrevane::isRightToLeft() const {
    auto current = settings();
    if (current && current->lang()) {
        if (auto code = platform::Locale::languageCode(*current->lang())) {
            return platform::Locale::characterDirection(*code) ==
                   platform::Locale::LanguageDirection::rightToLeft;
        }
    }
    return platform::Application::shared().userInterfaceLayoutDirection() ==
           platform::UserInterfaceLayoutDirection::rightToLeft;
}

} // namespace kestrevane
