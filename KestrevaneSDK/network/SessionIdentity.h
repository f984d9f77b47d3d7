#pragma once
// Who a server session speaks for.
//
// The network client numbers its identities: every change of service key, and every change of
// settings that counts (user id, signature, language, anonymous flag), starts a new
// generation. A session opening is made for one identity — its body and its "X-User-id" come
// from those settings — and the session it brings is kept only while that generation is still
// the client's; one opened for an identity that has been replaced meanwhile is never stored.
// A stored session carries the identity it was opened for, so that every request sent with it
// names the user of that session.
#include <cstdint>
#include <optional>

#include "KestrevaneSDK/core/Settings.h"
#include "KestrevaneSDK/network/Session.h"

namespace kestrevane {

struct SessionIdentity {
    /// The settings the session is (to be) opened with; absent when the host had given none.
    std::optional<Settings> settings;
    /// The client's identity generation these settings belong to.
    std::uint64_t generation = 0;
};

/// The open session and the identity it was opened for.
struct IdentifiedSession {
    Session session;
    SessionIdentity openedFor;
};

} // namespace kestrevane
