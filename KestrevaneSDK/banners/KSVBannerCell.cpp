/*
 * Hosts one banner page inside a carousel cell and passes banners and callbacks on to it. The page
 * is made late, by the first configure, so the setters keep their callback in the cell and forward
 * it only when a page exists. From then on the same page is reset on reuse and handed the next
 * banner.
 */
#include "KestrevaneSDK/banners/KSVBannerCell.h"

#include "KestrevaneSDK/banners/BannerCacheManager.h"
#include "KestrevaneSDK/banners/KSVBanner.h"
#include "KestrevaneSDK/banners/KSVBannerContentView.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"

namespace kestrevane {

KSVBannerCell::KSVBannerCell(const platform::Rect& frame) : platform::CollectionViewCell(frame) {}

KSVBannerCell::~KSVBannerCell() {
    // Torn down explicitly, since the page can outlive the cell if something else still holds it.
    if (bannerContentView_) bannerContentView_->tearDown();
}

void KSVBannerCell::setShowNext(std::function<void()> callback) {
    showNext_ = std::move(callback);
    if (bannerContentView_) bannerContentView_->showNext = showNext_;
}

void KSVBannerCell::setContentLoaded(std::function<void()> callback) {
    contentLoaded_ = std::move(callback);
    if (bannerContentView_) bannerContentView_->contentLoaded = contentLoaded_;
}

void KSVBannerCell::setAction(std::function<void(const std::string&)> callback) {
    action_ = std::move(callback);
    if (bannerContentView_) bannerContentView_->onActionWith = action_;
}

void KSVBannerCell::prepareForReuse() {
    platform::CollectionViewCell::prepareForReuse();
    if (bannerContentView_) bannerContentView_->resetForReuse();
}

void KSVBannerCell::configure(const std::shared_ptr<KSVBanner>& shown) {
    banner = shown;
    auto content = contentView();
    content->setBackgroundColor(platform::Color::clear());
    content->setClipsToBounds(true);
    if (bannerContentView_) {
        // An existing page is handed the banner only; a cache manager set on the cell since then
        // is not passed on here.
        bannerContentView_->update(shown);
        return;
    }
    // The empty frame does not matter, as the constraints below size the page. Creation already
    // tries to load the banner; the update that follows finds the same banner, so it resets
    // nothing.
    bannerContentView_ = KSVBannerContentView::create(shown, cacheManager, platform::Rect());
    bannerContentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    bannerContentView_->showNext = showNext_;
    bannerContentView_->update(shown);
    content->addSubview(bannerContentView_);
    // Pinned once: the page keeps its place across every later configuration.
    platform::LayoutConstraint::activate({
        bannerContentView_->topAnchor().constraintEqualTo(content->topAnchor()),
        bannerContentView_->leadingAnchor().constraintEqualTo(content->leadingAnchor()),
        bannerContentView_->trailingAnchor().constraintEqualTo(content->trailingAnchor()),
        bannerContentView_->bottomAnchor().constraintEqualTo(content->bottomAnchor()),
    });
}

} // namespace kestrevane
