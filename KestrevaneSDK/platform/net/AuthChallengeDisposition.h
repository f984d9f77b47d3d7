#pragma once
// How a delegate answers an authentication challenge.
//
// For server trust: `performDefaultHandling`, `useCredential` and `rejectProtectionSpace`
// let the connection go on only when the session's own evaluation trusts the server
// (verification is never switched off); `cancelAuthenticationChallenge` ends the connection
// and fails the task with `URLError::Code::cancelled`.
namespace kestrevane::platform {

enum class AuthChallengeDisposition {
    useCredential = 0,
    performDefaultHandling = 1,
    cancelAuthenticationChallenge = 2,
    rejectProtectionSpace = 3,
};

inline int rawValue(AuthChallengeDisposition disposition) { return static_cast<int>(disposition); }

} // namespace kestrevane::platform
