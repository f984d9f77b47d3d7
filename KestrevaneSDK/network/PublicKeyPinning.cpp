/*
 * Answers a server trust challenge by comparing the SHA-256 digest of the server's public key with
 * the configured pins. The checks run in a fixed order, from challenge type and certificate
 * through platform evaluation to the pins, and each failure cancels the connection.
 */
#include "KestrevaneSDK/network/PublicKeyPinning.h"

#include <openssl/evp.h>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/platform/foundation/PlistValue.h"

namespace kestrevane {

namespace {

ChallengeAnswer cancel() { return {platform::AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt}; }

} // namespace

// Returns the base64 text of the 32-byte digest, or an empty string when hashing fails.
std::string publicKeyPin(const Data& subjectPublicKeyInfo) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(subjectPublicKeyInfo.data(), subjectPublicKeyInfo.size(), digest, &length, EVP_sha256(), nullptr) !=
        1) {
        return {};
    }
    return platform::base64Encode(Data(digest, digest + length));
}

ChallengeAnswer dispositionAndCredential(const platform::URLAuthenticationChallenge& challenge) {
    return dispositionAndCredential(challenge, Kestrevane::shared().sslPinningHashKeys.wrappedValue());
}

ChallengeAnswer dispositionAndCredential(const platform::URLAuthenticationChallenge& challenge,
                                         const std::optional<std::vector<std::string>>& pins) {
    const auto& space = challenge.protectionSpace;
    if (space.authenticationMethod != platform::URLAuthenticationMethodServerTrust) return cancel();
    const auto& trust = space.serverTrust;
    if (!trust) return cancel();
    const auto leaf = trust->certificate(0);
    if (!leaf) return cancel();
    // Evaluated before the pins are looked at, so a matching pin never replaces the platform's own
    // verdict.
    if (!trust->evaluate()) return cancel();
    const auto key = leaf->subjectPublicKeyInfo();
    if (!key || key->empty()) return cancel();

    const ChallengeAnswer accept{platform::AuthChallengeDisposition::useCredential, platform::URLCredential(trust)};
    if (!pins || pins->empty()) return accept;
    const std::string digest = publicKeyPin(*key);
    // An empty text is found in every string, so without this check a failed hash would match the
    // first pin.
    if (digest.empty()) return cancel();
    for (const auto& pin : *pins) {
        // A pin needs only to contain the digest, so a prefix such as "sha256/" does no harm.
        if (pin.find(digest) != std::string::npos) return accept;
    }
    return cancel();
}

} // namespace kestrevane
