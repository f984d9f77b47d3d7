/*
 * Decides how a URL session answers an authentication challenge and whether it follows a redirect.
 * The two urlSession callbacks only hand over the decisions of the static functions trustAnswer
 * and allowsRedirect, which other delegates can call directly. Both decisions compare normalized
 * hosts and ports through originOf. The pins and the API address are read anew for each challenge,
 * and the only state kept here is the pin scope.
 */
#include "KestrevaneSDK/network/NetworkSessionDelegate.h"
#include "KestrevaneSDK/platform/foundation/AsciiText.h"

#include <algorithm>
#include <cctype>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/network/NetworkService.h"
#include "KestrevaneSDK/platform/net/URLSessionTask.h"

namespace kestrevane {

namespace {


// Equality compares all three fields exactly, so values must come from originOf, which lower-cases
// the text and fills in the port.
struct Origin {
    std::string scheme;
    std::string host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};

Origin originOf(const platform::URL& url) {
    Origin origin;
    origin.scheme = platform::asciiLowercased(url.scheme().value_or(""));
    origin.host = platform::asciiLowercased(url.host().value_or(""));
    // Filling in the default makes an https address with ":443" equal to one without a port. Any
    // scheme other than http, even an absent one, gets 443.
    origin.port = url.port().value_or(origin.scheme == "http" ? 80 : 443);
    return origin;
}

bool carriesAuthentication(const platform::URLRequest& request) {
    return request.value("Authorization").has_value() || request.value("Auth-Session-Id").has_value();
}

} // namespace

bool NetworkSessionDelegate::isAPIHost(const std::string& host, int port) {
    auto& network = NetworkService::shared();
    const auto base = platform::URL::make(network.baseURL(network.serviceKey()));
    // Without a usable base address no host counts as the API host, so under the apiHost scope the
    // platform's default handling applies.
    if (!base) return false;
    const Origin api = originOf(*base);
    return api.host == platform::asciiLowercased(host) && api.port == port;
}

ChallengeAnswer NetworkSessionDelegate::trustAnswer(const platform::URLAuthenticationChallenge& challenge,
                                                    PinScope scope) {
    const ChallengeAnswer platformDefault{platform::AuthChallengeDisposition::performDefaultHandling, std::nullopt};
    const auto pins = Kestrevane::shared().sslPinningHashKeys.wrappedValue();
    if (!pins || pins->empty()) return platformDefault;
    if (scope == PinScope::apiHost &&
        !isAPIHost(challenge.protectionSpace.host, challenge.protectionSpace.port)) {
        return platformDefault;
    }
    return dispositionAndCredential(challenge, pins);
}

bool NetworkSessionDelegate::allowsRedirect(const platform::URLRequest& original,
                                            const platform::URLRequest& newRequest) {
    if (!carriesAuthentication(original)) return true;
    // The callback passes the task's original request, so in a chain of redirects each target is
    // compared with the first address, not with the previous hop.
    return originOf(original.url) == originOf(newRequest.url);
}

void NetworkSessionDelegate::urlSession(platform::URLSession&, const platform::URLAuthenticationChallenge& challenge,
                                        ChallengeCompletionHandler completionHandler) {
    auto [disposition, credential] = trustAnswer(challenge, scope_);
    if (completionHandler) completionHandler(disposition, std::move(credential));
}

void NetworkSessionDelegate::urlSession(platform::URLSession&, const std::shared_ptr<platform::URLSessionTask>& task,
                                        const platform::HTTPURLResponse&, const platform::URLRequest& newRequest,
                                        RedirectCompletionHandler completionHandler) {
    // Without a task there is no original request to check, and the redirect is followed.
    const bool follow = !task || allowsRedirect(task->originalRequest(), newRequest);
    if (completionHandler) completionHandler(follow);
}

} // namespace kestrevane
