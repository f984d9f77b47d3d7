/*
 * Supplies the default answers for delegates that override only some methods. Where a completion
 * handler is passed, the default calls it at once, because the transfer waits for that answer; an
 * override must call it too.
 */
#include "KestrevaneSDK/platform/net/URLSessionDelegate.h"

namespace kestrevane::platform {

void URLSessionDelegate::urlSession(URLSession&, const URLAuthenticationChallenge&,
                                    ChallengeCompletionHandler completionHandler) {
    // No credential goes with the answer. The handler is tested first because calling an empty
    // std::function throws.
    if (completionHandler) completionHandler(AuthChallengeDisposition::performDefaultHandling, std::nullopt);
}

void URLSessionDelegate::urlSession(URLSession&, const std::shared_ptr<URLSessionTask>&, const HTTPURLResponse&,
                                    const URLRequest&, RedirectCompletionHandler completionHandler) {
    if (completionHandler) completionHandler(true);
}

void URLSessionDelegate::urlSession(URLSession&, const std::shared_ptr<URLSessionDataTask>&, const HTTPURLResponse&,
                                    ResponseCompletionHandler completionHandler) {
    // Allowing lets the body start to flow, though the default data method below discards each
    // block.
    if (completionHandler) completionHandler(ResponseDisposition::allow);
}

void URLSessionDelegate::urlSession(URLSession&, const std::shared_ptr<URLSessionDataTask>&, const Data&) {}

// Without an override, a failed streaming task ends unnoticed by the delegate.
void URLSessionDelegate::urlSession(URLSession&, const std::shared_ptr<URLSessionTask>&,
                                    const std::optional<URLError>&) {}

} // namespace kestrevane::platform
