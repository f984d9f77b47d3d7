#pragma once
// Opening the server session and applying its answer.
//
// `openSession(complete)`: refuses, when the device is offline ("No internet connection":
// host event networkFailure, notification "NetworkFailure") or when device ids are off and the
// settings carry an empty user id (the user-id text below: host event networkFailure,
// notification "SessionFailure"); a refusal queues the host event on the main queue, posts
// the notification and then calls `complete(false, "task")`, all before returning. Otherwise
// it starts the "api_session_open" timing and queues the opening through the network client
// (NetworkService::sessionOpen) for the current identity (settings and generation). `complete` is called
// exactly once per call: also when the opening joins one already queued (it is then told
// that opening's outcome).
//
// `handleOpenAnswer(result, openedFor, profilingKey, complete)`: runs where the result is
// delivered (the main queue for a queued opening). When `openedFor` is no longer the client's
// identity (the settings or the service key changed since the opening was made, also while the
// answer is being applied: the session is stored only together with that check) the answer is
// ignored from there on and `complete(true, nullopt)` runs (the timing stays open); the next
// request opens a session for the new user. A failure — or an answer that does not decode as a
// SessionObject — is reported as "Open session failure" (host event sessionFailure,
// notification "SessionFailure", error record) unless its text form is "settings", and
// `complete(false, text)` runs. A successful answer is applied in this order: profiling
// switch, the four statistics switches (all off for an anonymous user), the entry object's UGC
// permission and cover ratio, the session, the shared assets, the server's text and image
// placeholders (name -> "default_value"; an entry without both keys is skipped; a later name
// wins), the statistics senders' identities (the user the session was opened for), the game
// preload, then — with native fonts on — the "font-face" assets are registered before
// `complete(true, nullopt)` runs. Finally the timing is completed.
#include <functional>
#include <optional>
#include <string>

#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/network/NetworkError.h"
#include "KestrevaneSDK/network/SessionIdentity.h"
#include "KestrevaneSDK/network/SessionWaiters.h"

namespace kestrevane {

struct SessionService {
    SessionService() = delete;

    static constexpr const char* noInternetMessage = "No internet connection";
    static constexpr const char* openFailureMessage = "Open session failure";
    static constexpr const char* userIDRequiredMessage =
        "Open session failure. The isDeviceIDEnabled parameter is disabled, for proper operation, you must "
        "specify UserID in the SDK settings.";

    /// Opens a session for the host; `complete` runs once the attempt has ended, whatever its
    /// outcome (on the thread that ends it: the caller's for a refusal, else the main queue).
    static void getSession(std::function<void()> complete);
    static void openSession(SessionContinuation complete);
    static void handleOpenAnswer(NetworkResult result, SessionIdentity openedFor,
                                 std::optional<std::string> profilingKey, SessionContinuation complete);
};

} // namespace kestrevane
