#pragma once
// The downloads of the session's shared assets, stopped when the host clears the cache;
// implemented by the caching area, registered at start-up.
//
// Not registered: no asset download runs, so there is nothing to cancel.
#include <memory>

namespace kestrevane {

class StoryAssetDownloads {
public:
    virtual ~StoryAssetDownloads() = default;
    /// Cancels every running shared-asset download and forgets them.
    virtual void cancelDownloads() = 0;

    static std::shared_ptr<StoryAssetDownloads> fallback();
};

} // namespace kestrevane
