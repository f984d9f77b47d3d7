#pragma once
// A layer: the geometry and appearance record behind every view (and free-standing
// sublayers such as gradients and shapes). Nothing is drawn; every property reads back what
// was set, so tests can assert on corner radii, shadows, masks, transforms and sublayers.
//
// Geometry: `position` is where the `anchorPoint` (unit coordinates of the bounds, default
// (0.5, 0.5)) sits in the superlayer; `frame` is derived from bounds, position, anchor point
// and transform (the bounding box when the transform is not the identity). A view's frame,
// bounds, centre, transform, alpha, hidden flag and background colour are its layer's.
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/BezierPath.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/Transform3D.h"

namespace kestrevane::platform {

class View;

/// Layer corners that `cornerRadius` rounds (bits; all four by default).
enum class CornerMask : unsigned {
    minXMinY = 1,  // top left
    maxXMinY = 2,  // top right
    minXMaxY = 4,  // bottom left
    maxXMaxY = 8,  // bottom right
    all = 15,
};
constexpr CornerMask operator|(CornerMask a, CornerMask b) {
    return static_cast<CornerMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create();
    Layer() = default;
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point p);
    Point anchorPoint() const { return anchorPoint_; }
    /// Moves the anchor; `position` is unchanged, so the frame moves (as on the platform).
    void setAnchorPoint(Point p);
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { zPosition_ = z; }
    Transform3D transform() const { return transform_; }
    void setTransform(const Transform3D& t);
    AffineTransform affineTransform() const { return transform_.affine(); }
    void setAffineTransform(const AffineTransform& t) { setTransform(Transform3D::makeAffine(t)); }
    Transform3D sublayerTransform() const { return sublayerTransform_; }
    void setSublayerTransform(const Transform3D& t) { sublayerTransform_ = t; }
    Rect frame() const;
    /// Sets bounds size and position so that the untransformed frame equals `frame`.
    void setFrame(const Rect& frame);

    // Appearance.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    CornerMask maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(CornerMask m) { maskedCorners_ = m; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool v) { masksToBounds_ = v; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> c) { borderColor_ = c; }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c) { backgroundColor_ = c; }
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    bool isDoubleSided() const { return doubleSided_; }
    void setDoubleSided(bool v) { doubleSided_ = v; }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool v) { shouldRasterize_ = v; }
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double v) { rasterizationScale_ = v; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    /// Opaque contents (an image handle, for example); empty when none.
    std::shared_ptr<const void> contents() const { return contents_; }
    void setContents(std::shared_ptr<const void> c) { contents_ = std::move(c); }

    // Shadow.
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }
    std::optional<BezierPath> shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<BezierPath> p) { shadowPath_ = std::move(p); }

    // Mask and tree.
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    /// Adds on top; a layer already elsewhere is moved.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    /// Inserts at `index` (clamped to the count).
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const std::shared_ptr<Layer>& sibling);
    void removeFromSuperlayer();
    /// The view this layer backs, if any.
    std::shared_ptr<View> delegateView() const { return view_.lock(); }

    // Explicit animations are recorded by key and never run; removal clears them.
    void addAnimation(const std::string& key, double duration);
    std::vector<std::string> animationKeys() const;
    void removeAnimation(const std::string& key);
    void removeAllAnimations();

protected:
    friend class View;
    std::weak_ptr<View> view_;

private:
    void detachChild(const Layer* child);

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
    std::shared_ptr<const void> contents_;
    std::optional<Color> shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<BezierPath> shadowPath_;
    std::shared_ptr<Layer> mask_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    std::vector<std::pair<std::string, double>> animations_;
};

} // namespace kestrevane::platform
