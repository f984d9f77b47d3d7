#pragma once
// Server-trust decisions with public-key pinning.
//
// A pin is the standard base64 text (with padding, 44 characters) of the SHA-256 digest of a
// server key's DER SubjectPublicKeyInfo, the form `openssl x509 -pubkey | openssl pkey -pubin
// -outform der | openssl dgst -sha256 -binary | base64` prints; a pin may carry that text
// inside a longer text (a prefix such as "sha256/" of the host's choosing). RSA and EC keys
// are pinned alike. Only the leaf certificate's key is compared; intermediates and roots
// count only through the trust evaluation.
//
// `dispositionAndCredential(challenge)` answers, in this order (the first that applies):
//   not a server-trust challenge, no server trust, no leaf certificate   cancel
//   the session's evaluation does not trust the server                     cancel
//   the leaf's key cannot be read                                           cancel
//   no pins (absent or empty list)                                          use credential
//   some pin contains the leaf key's digest text                            use credential
//   otherwise                                                               cancel
// The credential is made from the challenge's own server trust. The pins are
// `Kestrevane::sslPinningHashKeys`, read afresh at every call. Pure: no side effects, any
// thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrevaneSDK/platform/foundation/Data.h"
#include "KestrevaneSDK/platform/net/AuthChallengeDisposition.h"
#include "KestrevaneSDK/platform/net/URLAuthenticationChallenge.h"
#include "KestrevaneSDK/platform/net/URLCredential.h"

namespace kestrevane {

using ChallengeAnswer = std::pair<platform::AuthChallengeDisposition, std::optional<platform::URLCredential>>;

/// The decision above with the entry object's current pins.
ChallengeAnswer dispositionAndCredential(const platform::URLAuthenticationChallenge& challenge);
/// The decision above with the given pins.
ChallengeAnswer dispositionAndCredential(const platform::URLAuthenticationChallenge& challenge,
                                         const std::optional<std::vector<std::string>>& pins);

/// The pin text of a DER SubjectPublicKeyInfo: base64 of its SHA-256 digest.
std::string publicKeyPin(const Data& subjectPublicKeyInfo);

} // namespace kestrevane
