#pragma once
// One item of the banner carousel: it hosts a banner page (KSVBannerContentView), made on the
// first configuration and kept across reuse. Reuse resets the page; release tears it down.
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "KestrevaneSDK/platform/ui/CollectionViewCell.h"

namespace kestrevane {

class BannerCacheManager;
class KSVBanner;
class KSVBannerContentView;

class KSVBannerCell : public platform::CollectionViewCell {
public:
    static constexpr const char* reuseIdentifier = "BannerCell";

    explicit KSVBannerCell(const platform::Rect& frame = {});
    ~KSVBannerCell() override;

    std::shared_ptr<KSVBanner> banner;
    /// Set by the collection before each configuration.
    std::shared_ptr<BannerCacheManager> cacheManager;
    /// The cell holds the active banner.
    bool isActive = false;

    /// Also installed in the page.
    void setShowNext(std::function<void()> callback);
    const std::function<void()>& showNext() const { return showNext_; }
    void setContentLoaded(std::function<void()> callback);
    const std::function<void()>& contentLoaded() const { return contentLoaded_; }
    /// The host's action while the cell is active; mirrored into the page's `onActionWith`.
    void setAction(std::function<void(const std::string&)> callback);
    const std::function<void(const std::string&)>& action() const { return action_; }

    const std::shared_ptr<KSVBannerContentView>& bannerContentView() const { return bannerContentView_; }

    void prepareForReuse() override;
    /// Shows `banner`: the page is made on the first call (pinned to the cell's content view
    /// once), later calls hand it the banner.
    void configure(const std::shared_ptr<KSVBanner>& banner);

private:
    std::function<void()> showNext_;
    std::function<void()> contentLoaded_;
    std::function<void(const std::string&)> action_;
    std::shared_ptr<KSVBannerContentView> bannerContentView_;
};

} // namespace kestrevane
