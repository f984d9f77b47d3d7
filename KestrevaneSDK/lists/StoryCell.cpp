/*
 * Builds the two default cover cells and registers cell prototypes with a collection view. In both
 * cells an outer frame view carries the highlight and the rounded corners, while the covers sit
 * inside it. StoryCell nests a clipping container in that frame, ties each image load to a token
 * and owns one video layer that stopVideo() takes down. FavoriteCell fills a fixed set of image
 * views by index, and its setters and layout all rely on that same order.
 */
#include "KestrevaneSDK/lists/StoryCell.h"

#include <climits>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/lists/KSVVideoPlayerLayer.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/GradientLayer.h"
#include "KestrevaneSDK/util/UIImageView.h"
#include "KestrevaneSDK/util/ViewHelpers.h"

namespace kestrevane {

namespace {

constexpr double kCoverHighlightDuration = 0.2;
constexpr double kCoverHighlightScale = 0.95;
// Serves both as the space between frame and container and as the difference between their corner
// radii, which keeps the two curves parallel: a frame radius of 16 gives the container 12.
constexpr double kCoverContainerInset = 4;

std::shared_ptr<platform::View> makeCoverSubview(platform::View& parent) {
    auto view = std::make_shared<platform::View>();
    parent.addSubview(view);
    return view;
}

} // namespace

void registerCellPrototype(platform::CollectionView& collectionView,
                           const std::shared_ptr<const CellPrototype>& prototype) {
    if (!prototype) return;
    const std::string identifier = prototype->cellReuseIdentifier();
    // A nib takes precedence; the factory below is registered only for prototypes without one.
    if (auto nib = prototype->cellNib()) {
        collectionView.registerNib(nib, identifier);
        return;
    }
    // The factory shares ownership of the prototype, which therefore lives as long as the factory
    // is kept.
    collectionView.registerCell(identifier, [prototype] { return prototype->makeCell(); });
}

void animateCoverHighlight(platform::View& framerView, bool highlight) {
    // Weak, so that the animation block does not extend the life of a view whose cell is gone.
    std::weak_ptr<platform::View> weak = framerView.shared_from_this();
    platform::View::animate(kCoverHighlightDuration, [weak, highlight] {
        if (auto view = weak.lock()) applyTransform(*view, highlight ? kCoverHighlightScale : 1.0, {0.5, 0.5});
    });
}

// ---- StoryCell ----------------------------------------------------------------------------------

StoryCell::StoryCell(const platform::Rect& frame) : platform::CollectionViewCell(frame) {
    auto content = contentView();
    framerView_ = makeCoverSubview(*content);
    containerView_ = makeCoverSubview(*framerView_);
    containerView_->setClipsToBounds(true);
    // The container's subviews are added from back to front: image, video, gradient, title, sound
    // icon. Changing the order would let the video or the gradient cover the title.
    imageView_ = std::make_shared<platform::ImageView>();
    containerView_->addSubview(imageView_);
    videoView_ = makeCoverSubview(*containerView_);
    videoView_->setHidden(true);
    gradientView_ = makeCoverSubview(*containerView_);
    auto gradient = platform::GradientLayer::create();
    gradient->colors = {platform::Color{0, 0, 0, 0}, platform::Color{0, 0, 0, 0.6}};
    gradientView_->layer()->addSublayer(gradient);
    titleLabel_ = std::make_shared<platform::Label>();
    titleLabel_->setNumberOfLines(3);
    containerView_->addSubview(titleLabel_);
    soundIcon_ = std::make_shared<platform::ImageView>();
    soundIcon_->setHidden(true);
    containerView_->addSubview(soundIcon_);

    const Kestrevane& entry = Kestrevane::shared();
    gradientView_->setHidden(!entry.cellGradientEnabled);
    framerView_->layer()->setCornerRadius(entry.cellBorderRadius);
    containerView_->layer()->setCornerRadius(entry.cellBorderRadius - kCoverContainerInset);
    titleLabel_->setFont(entry.cellFont);
    titleLabel_->setTextColor(platform::Color::white());
    titleLabel_->setHidden(!entry.showCellTitle);
}

StoryCell::~StoryCell() {
    if (videoDisplayLayer) {
        videoDisplayLayer->stop();
        videoDisplayLayer->removeFromSuperlayer();
    }
}

void StoryCell::setTitle(const std::string& title) { titleLabel_->setText(title); }

void StoryCell::setImageURL(const platform::URL& url) {
    // Clears the old cover at once, so it does not stand in for the new story while the download
    // runs.
    imageView_->setImage(nullptr);
    // Counts 1, 2, 3 and so on, and goes back to 1 after INT_MAX because overflowing a signed int
    // is undefined. Zero is only the starting value and is not given to a load.
    loadToken_ = loadToken_ == INT_MAX ? 1 : loadToken_ + 1;
    // Must be set before the download starts, as the token is matched against this tag. If a
    // second URL arrives while the first loads, the tag is 2 and the image for token 1 is not
    // shown.
    imageView_->setTag(loadToken_);
    downloadedFrom(imageView_, url, platform::ContentMode::scaleAspectFill, loadToken_);
}

void StoryCell::setVideoURL(const platform::URL& url) {
    stopVideo();
    auto layer = KSVVideoPlayerLayer::create();
    // The bounds may still be empty before the first layout; layoutSubviews() sizes the layer
    // again.
    layer->setFrame(videoView_->bounds());
    videoView_->layer()->addSublayer(layer);
    layer->play(url);
    videoDisplayLayer = layer;
    videoView_->setHidden(false);
}

void StoryCell::setOpened(bool opened) {
    // Read on each call, unlike the appearance taken in the constructor, so changed border colours
    // show the next time the state is set.
    const Kestrevane& entry = Kestrevane::shared();
    const auto& layer = framerView_->layer();
    // The border disappears only for an opened story whose opened colour is clear. An unopened
    // story, or an opened one with a visible colour, gets a width of 1.
    layer->setBorderWidth(opened && entry.cellBorderOpenedColor == platform::Color::clear() ? 0 : 1);
    layer->setBorderColor(opened ? entry.cellBorderOpenedColor : entry.cellBorderColor);
}

void StoryCell::setHighlight(bool highlight) { animateCoverHighlight(*framerView_, highlight); }

// Goes to the image view rather than the whole cell, so the colour fills the cover area until an
// image is there.
void StoryCell::setBackgroundColor(platform::Color color) { imageView_->setBackgroundColor(color); }

void StoryCell::setTitleColor(platform::Color color) { titleLabel_->setTextColor(color); }

void StoryCell::setSound(bool sound) { soundIcon_->setHidden(!sound); }

void StoryCell::prepareForReuse() {
    platform::CollectionViewCell::prepareForReuse();
    imageView_->setImage(nullptr);
    titleLabel_->setText(std::string());
    // stopVideo() removes the layer but does not hide this view, so it is hidden here.
    videoView_->setHidden(true);
    stopVideo();
}

void StoryCell::layoutSubviews() {
    platform::CollectionViewCell::layoutSubviews();
    const platform::Rect bounds = contentView()->bounds();
    // The frame keeps its transform (the highlight); only its bounds and centre follow the cell.
    framerView_->setBounds(platform::Rect(0, 0, bounds.width(), bounds.height()));
    framerView_->setCenter({bounds.midX(), bounds.midY()});
    // A cell of 120 by 160 gives an inner area of 112 by 152 at (4, 4). The title then takes the
    // lower half at y 76, 96 wide and 68 high, and the sound icon sits at x 88, 8 points from the
    // right edge. The max calls keep tiny cells from producing negative sizes.
    const platform::Rect inner(kCoverContainerInset, kCoverContainerInset,
                               std::max(0.0, bounds.width() - 2 * kCoverContainerInset),
                               std::max(0.0, bounds.height() - 2 * kCoverContainerInset));
    containerView_->setFrame(inner);
    const platform::Rect fill(0, 0, inner.width(), inner.height());
    imageView_->setFrame(fill);
    videoView_->setFrame(fill);
    gradientView_->setFrame(fill);
    // Sublayers do not follow the size of their view, so the gradient, and the video layer further
    // down, are resized by hand.
    for (const auto& sublayer : gradientView_->layer()->sublayers()) sublayer->setFrame(fill);
    titleLabel_->setFrame(platform::Rect(8, inner.height() / 2, std::max(0.0, inner.width() - 16),
                                         std::max(0.0, inner.height() / 2 - 8)));
    soundIcon_->setFrame(platform::Rect(std::max(0.0, inner.width() - 24), 8, 16, 16));
    if (videoDisplayLayer) videoDisplayLayer->setFrame(videoView_->bounds());
}

void StoryCell::willMoveToSuperview(const std::shared_ptr<platform::View>& newSuperview) {
    platform::CollectionViewCell::willMoveToSuperview(newSuperview);
    // A null superview means the cell is being removed. Adding it back does not resume the video;
    // setVideoURL() has to be called again.
    if (!newSuperview) stopVideo();
}

void StoryCell::stopVideo() {
    if (!videoDisplayLayer) return;
    videoDisplayLayer->stop();
    // Stopping alone would leave the empty layer attached to videoView_, and each new video would
    // add another.
    videoDisplayLayer->removeFromSuperlayer();
    videoDisplayLayer = nullptr;
}

// ---- FavoriteCell -------------------------------------------------------------------------------

FavoriteCell::FavoriteCell(const platform::Rect& frame) : platform::CollectionViewCell(frame) {
    framerView_ = makeCoverSubview(*contentView());
    framerView_->setClipsToBounds(true);
    framerView_->layer()->setCornerRadius(Kestrevane::shared().cellBorderRadius);
    for (int i = 0; i < imageViewCount; ++i) {
        auto image = std::make_shared<platform::ImageView>();
        image->setClipsToBounds(true);
        framerView_->addSubview(image);
        imagesView_.push_back(image);
    }
}

void FavoriteCell::setHighlight(bool highlight) { animateCoverHighlight(*framerView_, highlight); }

void FavoriteCell::setImages(const std::vector<std::optional<platform::URL>>& images) {
    // Runs over the views, not the URLs: extra URLs are ignored, and views without one are left
    // blank. With two URLs, the third and fourth views are emptied.
    for (std::size_t i = 0; i < imagesView_.size(); ++i) {
        const auto& view = imagesView_[i];
        view->setImage(nullptr);
        if (i < images.size() && images[i]) {
            downloadedFrom(view, *images[i], platform::ContentMode::scaleAspectFill, view->tag());
        }
    }
}

void FavoriteCell::setImagesColors(const std::vector<std::optional<platform::Color>>& colors) {
    for (std::size_t i = 0; i < imagesView_.size(); ++i) {
        // Past the end of the list a view turns clear, while a missing colour inside the list
        // keeps what the view had. For {red, none}, view 0 turns red, view 1 is unchanged, and
        // views 2 and 3 turn clear.
        if (i >= colors.size()) {
            imagesView_[i]->setBackgroundColor(platform::Color::clear());
        } else if (colors[i]) {
            imagesView_[i]->setBackgroundColor(*colors[i]);
        }
    }
}

// Set on the frame, so the colour shows in the gaps between the covers.
void FavoriteCell::setBackgroundColor(platform::Color color) { framerView_->setBackgroundColor(color); }

void FavoriteCell::layoutSubviews() {
    platform::CollectionViewCell::layoutSubviews();
    const platform::Rect bounds = contentView()->bounds();
    // Bounds and centre are set instead of the frame because the highlight may have scaled this
    // view.
    framerView_->setBounds(platform::Rect(0, 0, bounds.width(), bounds.height()));
    framerView_->setCenter({bounds.midX(), bounds.midY()});
    // A two-by-two grid with 4-point gaps.
    const double gap = 4;
    // Three gaps are taken off: one at each edge and one in the middle. A width of 104 gives
    // covers 46 wide at x 4 and 54, the last ending at 100.
    const double w = std::max(0.0, (bounds.width() - 3 * gap) / 2);
    const double h = std::max(0.0, (bounds.height() - 3 * gap) / 2);
    for (std::size_t i = 0; i < imagesView_.size(); ++i) {
        // The remainder picks the column and the quotient the row, so index 1 is top right and
        // index 2 bottom left.
        const double x = gap + double(i % 2) * (w + gap);
        const double y = gap + double(i / 2) * (h + gap);
        imagesView_[i]->setFrame(platform::Rect(x, y, w, h));
        // Reduced by the gap to follow the frame's curve and held at 0 when the radius is below 4.
        imagesView_[i]->layer()->setCornerRadius(std::max(0.0, Kestrevane::shared().cellBorderRadius - gap));
    }
}

} // namespace kestrevane
