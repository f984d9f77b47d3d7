#pragma once
// The delegate of a URL session. Every call arrives on the session's delegate queue, one at
// a time. Each method has a default (below), so a delegate overrides only what it needs.
//
// - Server trust: on every new TLS connection of the session, the challenge carries the host,
//   the certificates as the server presented them and the session's evaluation. Default:
//   `performDefaultHandling`. The connection waits for the answer (up to the task's idle
//   time-out), so answer promptly; `cancelAuthenticationChallenge` fails the task with
//   `cancelled`. Verification stays on whatever the answer: an untrusted server is refused.
// - Redirects: before a task follows an HTTP redirect (301, 302, 303, 307, 308 with a
//   "Location"), the delegate sees the redirect answer and the request that would follow
//   (its URL the resolved target; a 303, or a 301/302 after POST, becomes a GET without body).
//   Default: follow. Answering false refuses: the task then ends successfully with the
//   redirect answer as its response and an empty body. The redirect waits for the answer (up
//   to the task's idle time-out; no answer refuses). A "Location" the session cannot read as
//   a URL is refused without asking. Sessions without a delegate follow every redirect.
// - Response / data / completion: only for data tasks made without a completion handler.
//   The body waits until the response's completion handler allows it; data then arrives in
//   order, and the completion call comes last, exactly once (error absent on success).
//   Tasks made with a completion handler report only through that handler.
// All five methods share the name `urlSession`; a subclass that overrides some of them and
// calls others on itself should add `using URLSessionDelegate::urlSession;`.
#include <functional>
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/net/AuthChallengeDisposition.h"
#include "KestrevaneSDK/platform/net/HTTPURLResponse.h"
#include "KestrevaneSDK/platform/net/ResponseDisposition.h"
#include "KestrevaneSDK/platform/net/URLAuthenticationChallenge.h"
#include "KestrevaneSDK/platform/net/URLCredential.h"
#include "KestrevaneSDK/platform/net/URLError.h"
#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane::platform {

class URLSession;
class URLSessionTask;
class URLSessionDataTask;

class URLSessionDelegate {
public:
    using ChallengeCompletionHandler = std::function<void(AuthChallengeDisposition, std::optional<URLCredential>)>;
    using ResponseCompletionHandler = std::function<void(ResponseDisposition)>;
    /// true follows the redirect as proposed; false refuses it.
    using RedirectCompletionHandler = std::function<void(bool follow)>;

    virtual ~URLSessionDelegate() = default;

    /// A server-trust challenge. Default: `performDefaultHandling`.
    virtual void urlSession(URLSession& session, const URLAuthenticationChallenge& challenge,
                            ChallengeCompletionHandler completionHandler);
    /// An HTTP redirect of any task of the session. Default: follow.
    virtual void urlSession(URLSession& session, const std::shared_ptr<URLSessionTask>& task,
                            const HTTPURLResponse& redirectResponse, const URLRequest& newRequest,
                            RedirectCompletionHandler completionHandler);
    /// The response of a delegate-driven data task. Default: `allow`.
    virtual void urlSession(URLSession& session, const std::shared_ptr<URLSessionDataTask>& dataTask,
                            const HTTPURLResponse& response, ResponseCompletionHandler completionHandler);
    /// A block of the body of a delegate-driven data task. Default: ignored.
    virtual void urlSession(URLSession& session, const std::shared_ptr<URLSessionDataTask>& dataTask,
                            const Data& data);
    /// The end of a delegate-driven task; `error` is absent on success. Default: ignored.
    virtual void urlSession(URLSession& session, const std::shared_ptr<URLSessionTask>& task,
                            const std::optional<URLError>& error);
};

} // namespace kestrevane::platform
