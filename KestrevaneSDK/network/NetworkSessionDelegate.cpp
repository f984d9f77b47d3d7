#include "KestrevaneSDK/network/NetworkSessionDelegate.h"

namespace kestrevane {

void NetworkSessionDelegate::urlSession(platform::URLSession&, const platform::URLAuthenticationChallenge&,
                                        ChallengeCompletionHandler completionHandler) {
    completionHandler(platform::AuthChallengeDisposition::performDefaultHandling, std::nullopt);
}

} // namespace kestrevane
