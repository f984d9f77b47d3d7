#pragma once
// The delegate of the client's URL session when server key pins are configured: it answers
// the session's server-trust challenges on the client's behalf. Until pin checking is in
// place every challenge gets the platform's default handling (verification stays on).
#include "KestrevaneSDK/platform/net/URLSessionDelegate.h"

namespace kestrevane {

class NetworkSessionDelegate final : public platform::URLSessionDelegate {
public:
    void urlSession(platform::URLSession& session, const platform::URLAuthenticationChallenge& challenge,
                    ChallengeCompletionHandler completionHandler) override;
    using platform::URLSessionDelegate::urlSession;
};

} // namespace kestrevane
