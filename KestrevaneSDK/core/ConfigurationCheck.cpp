/*
 * Tests whether the key, settings, user and tags meet the conditions switched on in a
 * ConfigurationCheck, and tells the host of the first one that fails. `run` goes through the tests
 * in a fixed order and stops at the first failure, returning its message; nullopt means that none
 * failed. A failure travels by two paths: an event to the host's handler on the main queue and, if
 * a name is given, a notification.
 */
#include "KestrevaneSDK/core/ConfigurationCheck.h"

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/core/NetworkClient.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/util/AreaService.h"

namespace kestrevane {

void sendFailureEvent(const std::string& message, FailureKind kind) {
    // Works on a copy, so a handler that replaces `failureEvent` while it runs does not destroy
    // the function being executed.
    auto handler = Kestrevane::shared().failureEvent;
    if (!handler) return;
    switch (kind) {
    case FailureKind::sessionFailure: handler(KSVEvent::Failure::sessionFailure(message)); break;
    case FailureKind::storyFailure: handler(KSVEvent::Failure::storyFailure(message)); break;
    case FailureKind::inAppMessageFailure: handler(KSVEvent::Failure::inAppMessageFailure(message)); break;
    case FailureKind::bannersFailure: handler(KSVEvent::Failure::bannersFailure(message)); break;
    case FailureKind::currentStoryFailure: handler(KSVEvent::Failure::currentStoryFailure(message)); break;
    case FailureKind::networkFailure: handler(KSVEvent::Failure::networkFailure(message)); break;
    }
}

void reportFailure(const std::string& message, FailureKind kind, const char* notification) {
    // Only the event waits for the main queue; the notification below is posted from the calling
    // thread.
    platform::MainQueue::shared().async([message, kind] { sendFailureEvent(message, kind); });
    if (notification) {
        platform::NotificationCenter::defaultCenter().post(notification, {{"message", message}});
    }
}

std::size_t escapedTagsSize(const std::vector<std::string>& tags) {
    std::string joined;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i) joined += ',';
        joined += tags[i];
    }
    std::size_t size = 0;
    for (unsigned char c : joined) {
        // Counts bytes, not characters: the tags "a b" and "c" join to "a b,c", where three
        // letters count 1 each and the space and comma 3 each, giving 9.
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == '?';
        size += allowed ? 1 : 3;
    }
    return size;
}

std::optional<std::string> ConfigurationCheck::run() const {
    auto fail = [](const std::string& message, FailureKind kind, const char* notification) {
        reportFailure(message, kind, notification);
        return std::optional<std::string>(message);
    };
    auto client = AreaService<NetworkClient>::get();
    if (serviceKey && !(client && client->serviceKey())) {
        return fail(serviceKeyMessage, serviceKeyKind, serviceKeyNotification);
    }
    // Without a client there are no settings either, so the next test covers both cases.
    std::optional<Settings> settings = client ? client->settings() : std::nullopt;
    if (settingsPhrase && !settings) {
        return fail(ConfigurationMessages::settingsPrefix + *settingsPhrase, FailureKind::networkFailure,
                    "NetworkFailure");
    }
    Kestrevane& entry = Kestrevane::shared();
    if (anonymousPhrase && entry.isAnonymous.load()) {
        return fail(ConfigurationMessages::anonymousPrefix + *anonymousPhrase, FailureKind::networkFailure,
                    "NetworkFailure");
    }
    std::string userID = settings ? settings->userID : std::string();
    // Missing settings also leave `userID` empty, so `settings` is tested too, to keep that case
    // from counting as a missing user.
    if (deviceID && !entry.isDeviceIDEnabled.load() && settings && userID.empty()) {
        return fail(ConfigurationMessages::deviceID, kind, notification);
    }
    // The size is in bytes: 254 passes and 255 fails.
    if (userIDSize && userID.size() > 254) {
        return fail(ConfigurationMessages::userIDSize, kind, notification);
    }
    // Here the limit itself fails: 3999 passes, 4000 does not.
    if (tagsToSend && escapedTagsSize(*tagsToSend) >= 4000) {
        return fail(ConfigurationMessages::tagSize, kind, notification);
    }
    return std::nullopt;
}

} // namespace kestrevane
