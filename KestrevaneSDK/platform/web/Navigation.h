#pragma once
// One main-frame load of a web view, from its start to its finish or failure. The web view
// returns it from the load call and hands the same object to every navigation callback.
#include <cstdint>

#include "KestrevaneSDK/platform/net/URLRequest.h"

namespace kestrevane::platform {

class Navigation {
public:
    Navigation(std::uint64_t identifier, URLRequest request)
        : identifier_(identifier), request_(std::move(request)) {}

    std::uint64_t identifier() const { return identifier_; }
    const URLRequest& request() const { return request_; }

private:
    std::uint64_t identifier_;
    URLRequest request_;
};

} // namespace kestrevane::platform
