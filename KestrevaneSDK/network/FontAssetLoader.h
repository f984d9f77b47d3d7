#pragma once
// Downloads and registers the session's "font-face" assets before the session opening goes
// on; the network client's own font loader, registered by the network area at start-up.
//
// Not registered: no font is registered and the opening goes on at once.
#include <functional>
#include <memory>
#include <vector>

#include "KestrevaneSDK/models/StoryAsset.h"

namespace kestrevane {

class FontAssetLoader {
public:
    virtual ~FontAssetLoader() = default;
    /// Downloads and registers `fonts` one after another, then calls `done` exactly once (on
    /// any thread).
    virtual void registerFonts(std::vector<StoryAsset> fonts, std::function<void()> done) = 0;

    static std::shared_ptr<FontAssetLoader> fallback();
};

} // namespace kestrevane
