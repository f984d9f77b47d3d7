#pragma once
// Sets up the byte-range media cache when the host starts the library; implemented by the
// caching area, registered at start-up.
//
// Not registered: no media cache exists (media load without one).
#include <memory>
#include <string>

namespace kestrevane {

class MediaCacheSetup {
public:
    virtual ~MediaCacheSetup() = default;
    /// Gives the media cache its root folder, then creates its shared instance.
    virtual void setUp(const std::string& rootPath) = 0;

    static std::shared_ptr<MediaCacheSetup> fallback();
};

} // namespace kestrevane
