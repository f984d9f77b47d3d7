/*
 * Carries an image from a link to a view: the text overload parses and forwards to the URL
 * overload, whose download completion passes the image to applyDownloadedImage. The requested tag
 * travels through both closures and is compared only at the end, so the view must carry that tag
 * by the time the image arrives.
 */
#include "KestrevaneSDK/util/UIImageView.h"

#include "KestrevaneSDK/platform/dispatch/MainQueue.h"
#include "KestrevaneSDK/util/AreaService.h"
#include "KestrevaneSDK/util/ImageDownloads.h"

namespace kestrevane {

void downloadedFrom(const std::shared_ptr<platform::ImageView>& imageView, const platform::URL& url,
                    platform::ContentMode contentMode, int withViewTag) {
    if (!imageView) return;
    imageView->setContentMode(contentMode);
    std::weak_ptr<platform::ImageView> weakView = imageView;
    AreaService<ImageDownloads>::get()->getImage(url, [weakView, withViewTag](platform::Image::Pointer image) {
        applyDownloadedImage(weakView, std::move(image), withViewTag);
    });
}

void downloadedFrom(const std::shared_ptr<platform::ImageView>& imageView, const std::string& link,
                    platform::ContentMode contentMode, int withViewTag) {
    auto url = platform::URL::make(link);
    if (!url) return;
    downloadedFrom(imageView, *url, contentMode, withViewTag);
}

void applyDownloadedImage(const std::weak_ptr<platform::ImageView>& imageView, platform::Image::Pointer image,
                          int tag) {
    if (!image) return;
    platform::MainQueue::shared().async([imageView, image = std::move(image), tag] {
        // Checked inside the queued block, since the view can be destroyed or retagged while the
        // block waits.
        auto view = imageView.lock();
        if (!view || view->tag() != tag) return;
        platform::View::animate(1.0, [view, image] { view->setImage(image); });
    });
}

} // namespace kestrevane
