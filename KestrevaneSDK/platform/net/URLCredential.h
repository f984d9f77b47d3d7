#pragma once
// A credential answering a challenge. Only server-trust credentials exist here.
#include <memory>

#include "KestrevaneSDK/platform/net/ServerTrust.h"

namespace kestrevane::platform {

struct URLCredential {
    /// A credential that accepts the challenge's server trust.
    explicit URLCredential(std::shared_ptr<const ServerTrust> trust) : serverTrust(std::move(trust)) {}

    std::shared_ptr<const ServerTrust> serverTrust;
};

} // namespace kestrevane::platform
