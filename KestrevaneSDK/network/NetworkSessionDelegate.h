#pragma once
// The delegate of the network client's URL sessions: server-key pinning and the redirect
// policy of authenticated requests.
//
// Trust. While pins are configured (`Kestrevane::sslPinningHashKeys` non-empty, read at every
// challenge, so pins set after start-up apply to the next connection) a challenge in the
// delegate's scope is answered by `dispositionAndCredential` (PublicKeyPinning.h). Without
// pins, or outside the scope, the platform's default handling applies (the server must still
// be trusted). Scopes: `everyHost` (the client's own session: API requests, page requests,
// resources, fonts, timing reports) and `apiHost` (sessions that reach other hosts as well:
// only connections to the API host of the current service key are pinned).
//
// Redirects. A request that carries the library's authentication ("Authorization" or
// "Auth-Session-Id") never follows a redirect to another origin (scheme, host or port): the
// redirect answer becomes the request's answer. Every other redirect is followed.
#include "KestrevaneSDK/network/PublicKeyPinning.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"
#include "KestrevaneSDK/platform/net/URLSessionDelegate.h"

namespace kestrevane {

class NetworkSessionDelegate : public platform::URLSessionDelegate {
public:
    enum class PinScope { everyHost, apiHost };

    explicit NetworkSessionDelegate(PinScope scope = PinScope::everyHost) : scope_(scope) {}

    void urlSession(platform::URLSession& session, const platform::URLAuthenticationChallenge& challenge,
                    ChallengeCompletionHandler completionHandler) override;
    void urlSession(platform::URLSession& session, const std::shared_ptr<platform::URLSessionTask>& task,
                    const platform::HTTPURLResponse& redirectResponse, const platform::URLRequest& newRequest,
                    RedirectCompletionHandler completionHandler) override;
    using platform::URLSessionDelegate::urlSession;

    /// The trust answer described above, for delegates of other sessions.
    static ChallengeAnswer trustAnswer(const platform::URLAuthenticationChallenge& challenge, PinScope scope);
    /// Whether `original` may follow a redirect to `newRequest` (see above).
    static bool allowsRedirect(const platform::URLRequest& original, const platform::URLRequest& newRequest);
    /// True when `host`:`port` is the API host of the current service key.
    static bool isAPIHost(const std::string& host, int port);

private:
    PinScope scope_;
};

} // namespace kestrevane
