#pragma once
// The session's shared assets (web fonts and other files the pages load through the
// "story-asset" scheme): the network client hands over the list each session answer carries
// and reads it back when it writes a page; implemented by the caching area, registered at
// start-up.
//
// Not registered: no asset is kept, so the list is always empty and pages keep their links.
#include <memory>
#include <vector>

#include "KestrevaneSDK/models/StoryAsset.h"

namespace kestrevane {

class StoryAssets {
public:
    virtual ~StoryAssets() = default;
    /// Replaces the list with the session's assets, then downloads what is missing.
    virtual void replace(std::vector<StoryAsset> assets) = 0;
    /// The assets in their stored order, as they are now. Any thread.
    virtual std::vector<StoryAsset> assets() = 0;

    static std::shared_ptr<StoryAssets> fallback();
};

} // namespace kestrevane
