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

#include "KestrevaneSDK/platform/foundation/PrivateState.h"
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
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry.
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point position() const;
    void setPosition(Point p);
    Point anchorPoint() const;
    /// Moves the anchor; `position` is unchanged, so the frame moves (as on the platform).
    void setAnchorPoint(Point p);
    double zPosition() const;
    void setZPosition(double z);
    Transform3D transform() const;
    void setTransform(const Transform3D& t);
    AffineTransform affineTransform() const;
    void setAffineTransform(const AffineTransform& t) { setTransform(Transform3D::makeAffine(t)); }
    Transform3D sublayerTransform() const;
    void setSublayerTransform(const Transform3D& t);
    Rect frame() const;
    /// Sets bounds size and position so that the untransformed frame equals `frame`.
    void setFrame(const Rect& frame);

    // Appearance.
    double cornerRadius() const;
    void setCornerRadius(double r);
    CornerMask maskedCorners() const;
    void setMaskedCorners(CornerMask m);
    bool masksToBounds() const;
    void setMasksToBounds(bool v);
    double borderWidth() const;
    void setBorderWidth(double w);
    std::optional<Color> borderColor() const;
    void setBorderColor(std::optional<Color> c);
    std::optional<Color> backgroundColor() const;
    void setBackgroundColor(std::optional<Color> c);
    double opacity() const;
    void setOpacity(double o);
    bool isHidden() const;
    void setHidden(bool h);
    bool isDoubleSided() const;
    void setDoubleSided(bool v);
    bool shouldRasterize() const;
    void setShouldRasterize(bool v);
    double rasterizationScale() const;
    void setRasterizationScale(double v);
    const std::string& name() const;
    void setName(std::string n);
    /// Opaque contents (an image handle, for example); empty when none.
    std::shared_ptr<const void> contents() const;
    void setContents(std::shared_ptr<const void> c);

    // Shadow.
    std::optional<Color> shadowColor() const;
    void setShadowColor(std::optional<Color> c);
    double shadowOpacity() const;
    void setShadowOpacity(double o);
    Size shadowOffset() const;
    void setShadowOffset(Size s);
    double shadowRadius() const;
    void setShadowRadius(double r);
    std::optional<BezierPath> shadowPath() const;
    void setShadowPath(std::optional<BezierPath> p);

    // Mask and tree.
    std::shared_ptr<Layer> mask() const;
    void setMask(std::shared_ptr<Layer> mask);
    const std::vector<std::shared_ptr<Layer>>& sublayers() const;
    std::shared_ptr<Layer> superlayer() const;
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

    /// The geometry, appearance, shadow, tree and recorded animations; defined in the source.
    struct Impl;
    PrivateState<Impl> impl_;
};

} // namespace kestrevane::platform
