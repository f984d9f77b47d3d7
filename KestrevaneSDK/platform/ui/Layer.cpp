/*
 * Stores a layer's geometry and look, and maintains the tree of sublayers. Property setters only
 * record the value, without range checks or notifications; the frame is not stored but computed
 * from bounds, position, anchor point and transform. Every insertion ends in insertSublayer, which
 * first takes the layer out of its old parent, so a layer sits in one place at a time. A parent
 * owns its children, and each child points back weakly; the two sides must change together.
 */
#include "KestrevaneSDK/platform/ui/Layer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrevane::platform {

struct Layer::Impl {
    Rect bounds_;
    Point position_;
    Point anchorPoint_{0.5, 0.5};
    double zPosition_ = 0;
    Transform3D transform_;
    Transform3D sublayerTransform_;
    double cornerRadius_ = 0;
    CornerMask maskedCorners_ = CornerMask::all;
    bool masksToBounds_ = false;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_ = Color::black();
    std::optional<Color> backgroundColor_;
    double opacity_ = 1;
    bool hidden_ = false;
    bool doubleSided_ = true;
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
    std::string name_;
    // Typeless, but shared ownership still keeps the object alive and destroys it by its real
    // type.
    std::shared_ptr<const void> contents_;
    std::optional<Color> shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<BezierPath> shadowPath_;
    // Owned here but kept outside the tree: setMask adds no sublayer entry and no superlayer link.
    std::shared_ptr<Layer> mask_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    // Weak because the parent already owns its children through sublayers_; a strong link back
    // would form a cycle and neither would be freed.
    std::weak_ptr<Layer> superlayer_;
    std::vector<std::pair<std::string, double>> animations_;
};

Rect Layer::bounds() const { return impl_->bounds_; }
Point Layer::position() const { return impl_->position_; }
Point Layer::anchorPoint() const { return impl_->anchorPoint_; }
double Layer::zPosition() const { return impl_->zPosition_; }
void Layer::setZPosition(double z) { impl_->zPosition_ = z; }
Transform3D Layer::transform() const { return impl_->transform_; }
AffineTransform Layer::affineTransform() const { return impl_->transform_.affine(); }
Transform3D Layer::sublayerTransform() const { return impl_->sublayerTransform_; }
void Layer::setSublayerTransform(const Transform3D& t) { impl_->sublayerTransform_ = t; }
double Layer::cornerRadius() const { return impl_->cornerRadius_; }
void Layer::setCornerRadius(double r) { impl_->cornerRadius_ = r; }
CornerMask Layer::maskedCorners() const { return impl_->maskedCorners_; }
void Layer::setMaskedCorners(CornerMask m) { impl_->maskedCorners_ = m; }
bool Layer::masksToBounds() const { return impl_->masksToBounds_; }
void Layer::setMasksToBounds(bool v) { impl_->masksToBounds_ = v; }
double Layer::borderWidth() const { return impl_->borderWidth_; }
void Layer::setBorderWidth(double w) { impl_->borderWidth_ = w; }
std::optional<Color> Layer::borderColor() const { return impl_->borderColor_; }
void Layer::setBorderColor(std::optional<Color> c) { impl_->borderColor_ = c; }
std::optional<Color> Layer::backgroundColor() const { return impl_->backgroundColor_; }
void Layer::setBackgroundColor(std::optional<Color> c) { impl_->backgroundColor_ = c; }
double Layer::opacity() const { return impl_->opacity_; }
void Layer::setOpacity(double o) { impl_->opacity_ = o; }
bool Layer::isHidden() const { return impl_->hidden_; }
void Layer::setHidden(bool h) { impl_->hidden_ = h; }
bool Layer::isDoubleSided() const { return impl_->doubleSided_; }
void Layer::setDoubleSided(bool v) { impl_->doubleSided_ = v; }
bool Layer::shouldRasterize() const { return impl_->shouldRasterize_; }
void Layer::setShouldRasterize(bool v) { impl_->shouldRasterize_ = v; }
double Layer::rasterizationScale() const { return impl_->rasterizationScale_; }
void Layer::setRasterizationScale(double v) { impl_->rasterizationScale_ = v; }
const std::string& Layer::name() const { return impl_->name_; }
void Layer::setName(std::string n) { impl_->name_ = std::move(n); }
std::shared_ptr<const void> Layer::contents() const { return impl_->contents_; }
void Layer::setContents(std::shared_ptr<const void> c) { impl_->contents_ = std::move(c); }
std::optional<Color> Layer::shadowColor() const { return impl_->shadowColor_; }
void Layer::setShadowColor(std::optional<Color> c) { impl_->shadowColor_ = c; }
double Layer::shadowOpacity() const { return impl_->shadowOpacity_; }
void Layer::setShadowOpacity(double o) { impl_->shadowOpacity_ = o; }
Size Layer::shadowOffset() const { return impl_->shadowOffset_; }
void Layer::setShadowOffset(Size s) { impl_->shadowOffset_ = s; }
double Layer::shadowRadius() const { return impl_->shadowRadius_; }
void Layer::setShadowRadius(double r) { impl_->shadowRadius_ = r; }
std::optional<BezierPath> Layer::shadowPath() const { return impl_->shadowPath_; }
void Layer::setShadowPath(std::optional<BezierPath> p) { impl_->shadowPath_ = std::move(p); }
std::shared_ptr<Layer> Layer::mask() const { return impl_->mask_; }
void Layer::setMask(std::shared_ptr<Layer> mask) { impl_->mask_ = std::move(mask); }
// Returns the live vector, so adding or removing a sublayer while looping over it invalidates the
// iterators; loop over a copy instead.
const std::vector<std::shared_ptr<Layer>>& Layer::sublayers() const { return impl_->sublayers_; }
std::shared_ptr<Layer> Layer::superlayer() const { return impl_->superlayer_.lock(); }

Layer::Layer() : impl_(new Impl()) {}
Layer::~Layer() = default;

void Layer::setBounds(const Rect& bounds) { impl_->bounds_ = bounds; }
void Layer::setPosition(Point p) { impl_->position_ = p; }
void Layer::setAnchorPoint(Point p) { impl_->anchorPoint_ = p; }
void Layer::setTransform(const Transform3D& t) { impl_->transform_ = t; }

// Places the bounds size around the anchor, transforms that box about the anchor, then shifts it
// to `position`. With size 100x50, anchor (0.5, 0.5) and position (60, 40), the local box starts
// at (-50, -25) and the frame is (10, 15, 100, 50). A scale of 2 makes the frame (-40, -10, 200,
// 100). The bounds origin plays no part.
Rect Layer::frame() const {
    const Size s = impl_->bounds_.size;
    const Rect local(-impl_->anchorPoint_.x * s.width, -impl_->anchorPoint_.y * s.height, s.width, s.height);
    Rect box = local;
    if (!impl_->transform_.isIdentity()) box = impl_->transform_.affine().apply(local);
    return box.offsetBy(impl_->position_.x, impl_->position_.y);
}

// Inverts the untransformed case of frame(): (10, 15, 100, 50) with a centred anchor gives
// position (10 + 50, 15 + 25) = (60, 40). The bounds origin and the transform stay as they are, so
// under a non-identity transform frame() can read back a different rectangle.
void Layer::setFrame(const Rect& frame) {
    const Rect f = frame.standardized();
    impl_->bounds_.size = f.size;
    impl_->position_ = {f.origin.x + impl_->anchorPoint_.x * f.size.width,
                 f.origin.y + impl_->anchorPoint_.y * f.size.height};
}

// Drops only the parent's entry, and does nothing if the child is absent. The child's own
// superlayer_ is left for removeFromSuperlayer to clear.
void Layer::detachChild(const Layer* child) {
    impl_->sublayers_.erase(std::remove_if(impl_->sublayers_.begin(), impl_->sublayers_.end(),
                                    [&](const auto& l) { return l.get() == child; }),
                     impl_->sublayers_.end());
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    // An index past the end, which insertSublayer clamps to the count once the layer has left its
    // old place.
    insertSublayer(layer, impl_->sublayers_.size() + 1);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // The copy keeps the layer alive through the removal, which may erase the last other owner or
    // the very vector entry `layer` refers to.
    auto keep = layer;
    keep->removeFromSuperlayer();
    // Clamped after the removal, since moving within the same parent shortens the list. The index
    // therefore counts without the layer itself: moving A to 1 in [A, B, C] gives [B, A, C].
    index = std::min(index, impl_->sublayers_.size());
    impl_->sublayers_.insert(impl_->sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    // Empty unless this layer is owned by a shared_ptr; superlayer() would then be null and a
    // later removal could not find the parent.
    keep->impl_->superlayer_ = weak_from_this();
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling) {
    if (!layer) return;
    layer->removeFromSuperlayer();
    // Searched after the removal so the index fits the shortened list. Moving C below B in [A, B,
    // C] leaves [A, B], finds 1 and gives [A, C, B]. An unknown sibling puts the layer at the
    // bottom.
    auto it = std::find(impl_->sublayers_.begin(), impl_->sublayers_.end(), sibling);
    insertSublayer(layer, it == impl_->sublayers_.end() ? 0 : static_cast<std::size_t>(it - impl_->sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling) {
    if (!layer) return;
    layer->removeFromSuperlayer();
    // Moving A above B in [A, B, C] leaves [B, C], finds B at 0 and inserts at 1, giving [B, A,
    // C]; an index taken before the removal would land one place too high. An unknown sibling puts
    // the layer on top.
    auto it = std::find(impl_->sublayers_.begin(), impl_->sublayers_.end(), sibling);
    insertSublayer(layer, it == impl_->sublayers_.end() ? impl_->sublayers_.size()
                                                 : static_cast<std::size_t>(it - impl_->sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
    // A layer without a parent, or whose parent is already gone, skips the detach.
    if (auto parent = impl_->superlayer_.lock()) parent->detachChild(this);
    impl_->superlayer_.reset();
}

void Layer::addAnimation(const std::string& key, double duration) {
    // Keeps keys unique: adding an existing key replaces its duration and moves it to the end of
    // animationKeys().
    removeAnimation(key);
    impl_->animations_.emplace_back(key, duration);
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : impl_->animations_) keys.push_back(a.first);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    impl_->animations_.erase(std::remove_if(impl_->animations_.begin(), impl_->animations_.end(),
                                     [&](const auto& a) { return a.first == key; }),
                      impl_->animations_.end());
}

void Layer::removeAllAnimations() { impl_->animations_.clear(); }

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

} // namespace kestrevane::platform
