#pragma once
// Image downloads for the image-view helpers: the network client's cached download,
// registered by the network area at start-up.
//
// Not registered: every download fails (the image view keeps its image).
#include <functional>
#include <memory>

#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/media/Image.h"

namespace kestrevane {

class ImageDownloads {
public:
    using Completion = std::function<void(platform::Image::Pointer)>;
    virtual ~ImageDownloads() = default;
    /// Loads the image at `url`; `completion` receives it, or nullptr on any failure, exactly
    /// once, on any queue.
    virtual void getImage(const platform::URL& url, Completion completion) = 0;

    static std::shared_ptr<ImageDownloads> fallback();
};

} // namespace kestrevane
