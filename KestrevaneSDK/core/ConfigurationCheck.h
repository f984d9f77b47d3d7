#pragma once
// The configuration checks public operations run before they need the server, and the one
// way a failed check is reported.
//
// Checks, always in this order (an operation runs a subset):
//   1 service key   "Need set service key in Kestrevane"                 networkFailure
//   2 settings      "Need set settings to Kestrevane before " + phrase    networkFailure
//   3 anonymous     "The anonymous parameter is enabled. With these settings, it is not
//                    possible to " + phrase                               networkFailure
//   4 device id     isDeviceIDEnabled off and an empty user id            operation's kind
//   5 user id size  more than 254 UTF-8 bytes                             operation's kind
//   6 tag size      escaped tag text of 4000 bytes or more                operation's kind
// Only the first failing check is reported: the failure event is queued on the main queue
// (also when already on it), then the notification is posted at once on the calling thread
// with {"message": text}; the caller completes its own caller afterwards. No log record.
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVEvent.h"

namespace kestrevane {

/// Kind numbers of the failure report.
enum class FailureKind : int {
    sessionFailure = 0,
    storyFailure = 1,
    inAppMessageFailure = 2,
    bannersFailure = 3,
    currentStoryFailure = 4,
    networkFailure = 5,
};

namespace ConfigurationMessages {
inline constexpr const char* serviceKey = "Need set service key in Kestrevane";
inline constexpr const char* settingsPrefix = "Need set settings to Kestrevane before ";
inline constexpr const char* anonymousPrefix =
    "The anonymous parameter is enabled. With these settings, it is not possible to ";
inline constexpr const char* deviceID =
    "The isDeviceIDEnabled parameter is disabled, for proper operation, you must specify UserID in the SDK settings.";
inline constexpr const char* userIDSize = "UserID size exceeds 255 bytes";
inline constexpr const char* tagSize = "The total size of the tag in escaped format exceeds 4000 bytes";
} // namespace ConfigurationMessages

/// Calls the entry object's `failureEvent` with the case of `kind` carrying `message`, on the
/// calling thread.
void sendFailureEvent(const std::string& message, FailureKind kind);

/// Reports one failure: event queued on the main queue, then (when `notification` is given)
/// the notification posted at once with {"message": message}.
void reportFailure(const std::string& message, FailureKind kind, const char* notification);

/// The UTF-8 byte count of the tags joined with "," and percent-encoded for a URL query with
/// ":#[]@!$&'()*+,;=" encoded as well.
std::size_t escapedTagsSize(const std::vector<std::string>& tags);

struct ConfigurationCheck {
    /// Check 1; `serviceKeyMessage` replaces the standard text where an operation has its own.
    bool serviceKey = true;
    std::string serviceKeyMessage = ConfigurationMessages::serviceKey;
    FailureKind serviceKeyKind = FailureKind::networkFailure;
    const char* serviceKeyNotification = "NetworkFailure";
    /// Check 2 when set: the phrase after "... before ".
    std::optional<std::string> settingsPhrase;
    /// Check 3 when set: the phrase after "... not possible to ".
    std::optional<std::string> anonymousPhrase;
    bool deviceID = false;
    bool userIDSize = false;
    /// Check 6 when set: the tags the operation is about to send.
    std::optional<std::vector<std::string>> tagsToSend;
    /// Kind and notification (none when null) of checks 4 to 6.
    FailureKind kind = FailureKind::storyFailure;
    const char* notification = "StoryFailure";

    /// Runs the checks in order; reports the first failure and returns its message, or
    /// nothing when every check passed.
    std::optional<std::string> run() const;
};

} // namespace kestrevane
