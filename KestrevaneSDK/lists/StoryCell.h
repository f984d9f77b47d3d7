#pragma once
// The library's default cover cells, built in code (no nib): `StoryCell` draws one story's
// cover (image or video, title, gradient, opened border, sound marker), `FavoriteCell` the
// entry to the user's favorites (a grid of up to four favorite covers).
//
// Appearance is read from the entry object when the cell is made: gradient shown while
// `cellGradientEnabled`, frame rounded by `cellBorderRadius` and its inner container by 4
// points less, title in `cellFont`, white, hidden unless `showCellTitle`.
//
// Images: every `setImageURL` takes a new load token from the cell's own counter and writes
// it into the image view's tag; an image arriving for an older token is not shown. Videos: at
// most one cover video layer per cell; a new video, reuse, leaving the list and the cell's end
// each stop and remove the one before. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/lists/StoryCellProtocol.h"
#include "KestrevaneSDK/platform/ui/ImageView.h"
#include "KestrevaneSDK/platform/ui/Label.h"

namespace kestrevane {

class KSVVideoPlayerLayer;

class StoryCell : public platform::CollectionViewCell, public CellPrototypeOf<StoryCell, StoryCellProtocol> {
public:
    static std::string reuseIdentifier() { return "StoryCell"; }
    static std::shared_ptr<platform::Nib> nib() { return nullptr; }

    explicit StoryCell(const platform::Rect& frame = {});
    ~StoryCell() override;

    // ---- StoryCellProtocol -------------------------------------------------------------------
    std::optional<std::string> storyID() const override { return storyID_; }
    void setStoryID(std::optional<std::string> storyID) override { storyID_ = std::move(storyID); }
    void setTitle(const std::string& title) override;
    void setImageURL(const platform::URL& url) override;
    void setVideoURL(const platform::URL& url) override;
    void setOpened(bool opened) override;
    void setHighlight(bool highlight) override;
    using platform::View::setBackgroundColor;
    void setBackgroundColor(platform::Color color) override;
    void setTitleColor(platform::Color color) override;
    void setSound(bool sound) override;

    // ---- outlets -----------------------------------------------------------------------------
    std::shared_ptr<KSVVideoPlayerLayer> videoDisplayLayer;
    std::shared_ptr<platform::ImageView> imageView() const { return imageView_; }
    std::shared_ptr<platform::View> videoView() const { return videoView_; }
    std::shared_ptr<platform::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<platform::View> gradientView() const { return gradientView_; }
    std::shared_ptr<platform::View> framerView() const { return framerView_; }
    std::shared_ptr<platform::View> containerView() const { return containerView_; }
    std::shared_ptr<platform::ImageView> soundIcon() const { return soundIcon_; }

    void prepareForReuse() override;
    void layoutSubviews() override;
    void willMoveToSuperview(const std::shared_ptr<platform::View>& newSuperview) override;

private:
    void stopVideo();

    std::optional<std::string> storyID_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::View> videoView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::View> gradientView_;
    std::shared_ptr<platform::View> framerView_;
    std::shared_ptr<platform::View> containerView_;
    std::shared_ptr<platform::ImageView> soundIcon_;
    int loadToken_ = 0;
};

class FavoriteCell : public platform::CollectionViewCell,
                     public CellPrototypeOf<FavoriteCell, FavoriteCellProtocol> {
public:
    static std::string reuseIdentifier() { return "FavoriteCell"; }
    static std::shared_ptr<platform::Nib> nib() { return nullptr; }
    /// The number of favorite covers the cell shows.
    static constexpr int imageViewCount = 4;

    explicit FavoriteCell(const platform::Rect& frame = {});

    int favoritesCount() const override { return count_; }
    void setFavoritesCount(int count) override { count_ = count; }
    void setHighlight(bool highlight) override;
    void setImages(const std::vector<std::optional<platform::URL>>& images) override;
    void setImagesColors(const std::vector<std::optional<platform::Color>>& colors) override;
    using platform::View::setBackgroundColor;
    void setBackgroundColor(platform::Color color) override;

    std::shared_ptr<platform::View> framerView() const { return framerView_; }
    /// In the order favorites are shown.
    const std::vector<std::shared_ptr<platform::ImageView>>& imagesView() const { return imagesView_; }

    void layoutSubviews() override;

private:
    int count_ = 0;
    std::shared_ptr<platform::View> framerView_;
    std::vector<std::shared_ptr<platform::ImageView>> imagesView_;
};

/// The highlight of both cells: the frame scales to 0.95 (on) or back to 1 (off) about its
/// centre in 0.2 s.
void animateCoverHighlight(platform::View& framerView, bool highlight);

} // namespace kestrevane
