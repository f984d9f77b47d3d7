/*
 * Gathers the small steps with which a story request checks the connection, tells of a failure and
 * parses its answer, all static and without state of their own. Two timings meet here:
 * notifications and log records go out inside the call, while queued events and completions wait
 * for the main queue. The two bundled reports queue the event first and post second, so
 * notification observers can hear of a failure before the event runs.
 */
#include "KestrevaneSDK/stories/StoryServiceReports.h"

#include <string_view>

#include "KestrevaneSDK/core/Log.h"
#include "KestrevaneSDK/core/NotificationNames.h"
#include "KestrevaneSDK/network/ReachabilityService.h"
#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"
#include "KestrevaneSDK/stories/StoryService.h"

namespace kestrevane {

bool StoryServiceReports::isConnected() { return ReachabilityService::shared().isOnline(); }

void StoryServiceReports::sendEvent(const std::string& message, FailureKind kind) { sendFailureEvent(message, kind); }

void StoryServiceReports::queueEvent(const std::string& message, FailureKind kind) {
    // The block holds its own copies of the text and kind, because the caller's string may be gone
    // when it runs.
    platform::MainQueue::shared().async([message, kind] { sendFailureEvent(message, kind); });
}

void StoryServiceReports::post(const char* name, const std::string& message) {
    platform::NotificationCenter::defaultCenter().post(name, {{"message", message}});
}

void StoryServiceReports::log(const std::string& error, const char* function, int line) {
    logError(KSVLogLevel::network, error, function, line);
}

void StoryServiceReports::onMain(std::function<void()> work) { platform::MainQueue::shared().async(std::move(work)); }

void StoryServiceReports::reportOffline(const char* function, int line) {
    queueEvent(StoryService::offlineMessage, FailureKind::networkFailure);
    post(NotificationNames::NetworkFailure, StoryService::offlineMessage);
    // A null `function` means no log record; reportStoryFailure uses the same switch.
    if (function) log(StoryService::offlineMessage, function, line);
}

void StoryServiceReports::reportStoryFailure(const std::string& text, const char* notification, const char* function,
                                             int line) {
    queueEvent(text, FailureKind::storyFailure);
    post(notification, text);
    if (function) log(text, function, line);
}

std::optional<JSON> StoryServiceReports::parse(const Data& body) {
    try {
        return parseJSON(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    } catch (const DecodingError&) {
        // Only DecodingError becomes an empty result; another exception type would pass through to
        // the caller.
        return std::nullopt;
    }
}

} // namespace kestrevane
