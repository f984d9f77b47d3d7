#pragma once
// The server and the kind of authentication a challenge is about.
#include <memory>
#include <string>
#include <string_view>

#include "KestrevaneSDK/platform/net/ServerTrust.h"

namespace kestrevane::platform {

/// Authentication methods. URL sessions raise only server-trust challenges.
inline constexpr std::string_view URLAuthenticationMethodServerTrust = "ServerTrust";
inline constexpr std::string_view URLAuthenticationMethodClientCertificate = "ClientCertificate";
inline constexpr std::string_view URLAuthenticationMethodHTTPBasic = "HTTPBasic";
inline constexpr std::string_view URLAuthenticationMethodDefault = "Default";

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    /// "https" for server trust.
    std::string protocolName;
    std::string authenticationMethod;
    /// Present for server-trust challenges only.
    std::shared_ptr<const ServerTrust> serverTrust;
};

} // namespace kestrevane::platform
