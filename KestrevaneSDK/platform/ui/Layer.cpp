#include "KestrevaneSDK/platform/ui/Layer.h"

#include <algorithm>

namespace kestrevane::platform {

void Layer::setBounds(const Rect& bounds) { bounds_ = bounds; }
void Layer::setPosition(Point p) { position_ = p; }
void Layer::setAnchorPoint(Point p) { anchorPoint_ = p; }
void Layer::setTransform(const Transform3D& t) { transform_ = t; }

Rect Layer::frame() const {
    const Size s = bounds_.size;
    const Rect local(-anchorPoint_.x * s.width, -anchorPoint_.y * s.height, s.width, s.height);
    Rect box = local;
    if (!transform_.isIdentity()) box = transform_.affine().apply(local);
    return box.offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& frame) {
    const Rect f = frame.standardized();
    bounds_.size = f.size;
    position_ = {f.origin.x + anchorPoint_.x * f.size.width,
                 f.origin.y + anchorPoint_.y * f.size.height};
}

void Layer::detachChild(const Layer* child) {
    sublayers_.erase(std::remove_if(sublayers_.begin(), sublayers_.end(),
                                    [&](const auto& l) { return l.get() == child; }),
                     sublayers_.end());
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, sublayers_.size() + 1);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    keep->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->superlayer_ = weak_from_this();
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling) {
    if (!layer) return;
    layer->removeFromSuperlayer();
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    insertSublayer(layer, it == sublayers_.end() ? 0 : static_cast<std::size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling) {
    if (!layer) return;
    layer->removeFromSuperlayer();
    auto it = std::find(sublayers_.begin(), sublayers_.end(), sibling);
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size()
                                                 : static_cast<std::size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
    if (auto parent = superlayer_.lock()) parent->detachChild(this);
    superlayer_.reset();
}

void Layer::addAnimation(const std::string& key, double duration) {
    removeAnimation(key);
    animations_.emplace_back(key, duration);
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : animations_) keys.push_back(a.first);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& a) { return a.first == key; }),
                      animations_.end());
}

void Layer::removeAllAnimations() { animations_.clear(); }

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

} // namespace kestrevane::platform
