#pragma once
// Loading an image into an image view through the network client's cached image download.
// Main thread only; the download's completion may come on any queue and is moved to the main
// queue before the view is touched.
//
// The view is held weakly while the image loads. The image is set (inside a 1.0 s view
// animation) only when the view's `tag` still equals the tag given with the request, so a
// reused cell never shows the image of its previous content. A failed download, or an
// invalid link, leaves the view unchanged and reports nothing.
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/foundation/Result.h"
#include "KestrevaneSDK/platform/foundation/URL.h"
#include "KestrevaneSDK/platform/media/Image.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"

namespace kestrevane {

/// Sets the content mode, then requests the image at `url`.
void downloadedFrom(const std::shared_ptr<platform::ImageView>& imageView, const platform::URL& url,
                    platform::ContentMode contentMode, int withViewTag);
/// As above for a text; nothing at all happens when the text is no URL.
void downloadedFrom(const std::shared_ptr<platform::ImageView>& imageView, const std::string& link,
                    platform::ContentMode contentMode, int withViewTag);

/// The completion of an image download for `imageView`: `image` (nullptr: the download
/// failed, ignored) is set on the main queue, asynchronously, when the view still exists and
/// its tag still equals `tag`.
void applyDownloadedImage(const std::weak_ptr<platform::ImageView>& imageView, platform::Image::Pointer image,
                          int tag);

/// The same for a download result of any error type.
template <class Error>
void applyDownloadedImage(const std::weak_ptr<platform::ImageView>& imageView,
                          const Result<platform::Image::Pointer, Error>& result, int tag) {
    const auto* image = result.valueIfSuccess();
    applyDownloadedImage(imageView, image ? *image : nullptr, tag);
}

} // namespace kestrevane
