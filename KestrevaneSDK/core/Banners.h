#pragma once
// Banners: preloading a banner place and emptying the banner-place cache; implemented by the
// banners area, registered at start-up.
//
// Not registered: a preload fails with "Banner service is not available"; there is no cache
// to empty.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KestrevaneSDK/core/KSVError.h"
#include "KestrevaneSDK/platform/foundation/Result.h"

namespace kestrevane {

class Banners {
public:
    using Tags = std::vector<std::string>;
    virtual ~Banners() = default;

    /// Empties the banner-place cache.
    virtual void clearCache() = 0;
    /// Preloads the banners of `placeID` for `tags`. Exactly once.
    virtual void preload(const std::string& placeID, Tags tags, std::function<void(Result<bool, KSVError>)> complete) = 0;

    static std::shared_ptr<Banners> fallback();
};

} // namespace kestrevane
