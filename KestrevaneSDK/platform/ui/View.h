#pragma once
// A view: a rectangle in a tree, backed by a layer, with the hooks and geometry the SDK's
// views rely on. Headless: nothing is drawn; every value reads back what was set. Main
// thread only. Create views with std::make_shared: the tree keeps subviews by shared_ptr.
// A constructor may set properties and add subviews; what needs the view's shared identity
// (anchors and constraints, the safe-area guide, becoming first responder, gesture
// recognizers) belongs after construction, e.g. in a factory that calls a setup method.
//
// Tree hooks, in the order they are called:
// - addSubview / insertSubview (child C into parent P; a C that has another superview is
//   first removed from it as below): C.willMoveToSuperview(P); C.willMoveToWindow(w) for C
//   and each descendant when the window changes; C is inserted; C.didMoveToWindow() for C
//   and each descendant when the window changed; C.didMoveToSuperview(); P.didAddSubview(C).
// - removeFromSuperview: P.willRemoveSubview(C); C.willMoveToSuperview(nullptr);
//   willMoveToWindow(nullptr) down the subtree when C was in a window; C is removed;
//   didMoveToWindow() down the subtree; C.didMoveToSuperview().
// Re-adding a view to its own superview only reorders it (no hooks), as bring-to-front.
//
// Layout: `setNeedsLayout` marks the view; a view in a window also gets a layout pass of its
// window on the main queue (coalesced). `layoutIfNeeded` lays out the marked views of the
// subtree top-down right away: for each marked view its controller's
// `viewWillLayoutSubviews`, `layoutSubviews()`, then the controller's
// `viewDidLayoutSubviews`. The base `layoutSubviews()` applies the constraints of the direct
// subviews, so an override calls it first (as on the platform).
// A change of bounds size marks the view; a change of a view's frame applies its subviews'
// autoresizing masks.
//
// The resolver: for each direct subview with `translatesAutoresizingMaskIntoConstraints`
// off, the active constraints that relate it to its superview (or the superview's safe-area
// guide), a sibling, another laid-out view of the tree, or a constant are read as linear
// equations in its x/width and y/height; per axis the two highest-priority independent
// equalities win (at equal priority, those tied to something already placed before those
// tied to a sibling being placed; inequalities count only when fewer than two equalities
// exist); a lone
// size keeps the position, a lone position keeps the intrinsic size (or the current size).
// Leading/trailing follow the superview's effective layout direction.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/AffineTransform.h"
#include "KestrevaneSDK/platform/ui/Color.h"
#include "KestrevaneSDK/platform/ui/EdgeInsets.h"
#include "KestrevaneSDK/platform/ui/Layer.h"
#include "KestrevaneSDK/platform/ui/LayoutItem.h"
#include "KestrevaneSDK/platform/ui/Point.h"
#include "KestrevaneSDK/platform/ui/Rect.h"
#include "KestrevaneSDK/platform/ui/Size.h"
#include "KestrevaneSDK/platform/ui/ViewTypes.h"

namespace kestrevane::platform {

class Window;
class ViewController;
class GestureRecognizer;
class LayoutConstraint;
class LayoutGuide;

/// Tag of the main screen's coordinate space for `View::convert(rect, toScreen)`.
struct ScreenCoordinateSpace {};
inline constexpr ScreenCoordinateSpace toScreen{};

class View : public LayoutItem, public std::enable_shared_from_this<View> {
public:
    /// The value `intrinsicContentSize` uses for "no intrinsic size" on an axis.
    static constexpr double noIntrinsicMetric = -1;

    explicit View(const Rect& frame = {});
    static std::shared_ptr<View> create(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // ---- geometry (stored in the layer) ----------------------------------------------------
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);
    const std::shared_ptr<Layer>& layer() const;

    // ---- appearance ------------------------------------------------------------------------
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    virtual void setHidden(bool hidden);
    std::optional<Color> backgroundColor() const;
    virtual void setBackgroundColor(std::optional<Color> color);
    /// Own tint, else the nearest ancestor's, else the system blue.
    Color tintColor() const;
    void setTintColor(std::optional<Color> color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool v) { exclusiveTouch_ = v; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool v) { multipleTouchEnabled_ = v; }
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    SemanticContentAttribute semanticContentAttribute() const { return semanticContentAttribute_; }
    void setSemanticContentAttribute(SemanticContentAttribute attribute);
    /// forceRightToLeft → right-to-left; forceLeftToRight → left-to-right; otherwise the
    /// application's `userInterfaceLayoutDirection`.
    UserInterfaceLayoutDirection effectiveUserInterfaceLayoutDirection() const;
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }

    // ---- tree ------------------------------------------------------------------------------
    /// Back to front.
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    /// Null while the superview is itself still being constructed (see above).
    std::shared_ptr<View> superview() const;
    /// The window at the root of the tree, if any (a window is its own window).
    std::shared_ptr<Window> window() const;
    void addSubview(const std::shared_ptr<View>& view);
    /// Inserts at `index` among the subviews (clamped to the count).
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubview(std::size_t index1, std::size_t index2);
    /// True for the view itself and its descendants.
    bool isDescendant(const View& ancestor) const;
    /// Depth-first search of the view and its descendants (the view itself first).
    std::shared_ptr<View> viewWithTag(int tag);
    /// The controller whose root view this is, if any.
    std::shared_ptr<ViewController> owningViewController() const { return owningController_.lock(); }

    // Hooks (the base versions do nothing).
    virtual void willMoveToSuperview(const std::shared_ptr<View>& newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(const std::shared_ptr<Window>& newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(const std::shared_ptr<View>& subview);
    virtual void willRemoveSubview(const std::shared_ptr<View>& subview);
    /// Called once on every view a nib built, after the whole tree exists and its outlets are
    /// connected (see Nib.h). An override calls the base first. The base does nothing.
    virtual void awakeFromNib() {}

    // ---- layout ----------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    /// Override to place subviews; call the base first: it applies the active constraints
    /// of the direct subviews.
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    /// `noIntrinsicMetric` on an axis without an intrinsic size (the base view on both).
    virtual Size intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();
    void setNeedsDisplay() { ++displayRequests_; }
    int displayRequestCount() const { return displayRequests_; }

    // ---- coordinates -----------------------------------------------------------------------
    /// Converts from this view's bounds space to `other`'s; `other == nullptr` means the
    /// window's space (the root's superview space when the view is in no window).
    Point convert(Point point, const View* to) const;
    Rect convert(const Rect& rect, const View* to) const;
    Point convert(Point point, const std::shared_ptr<View>& to) const { return convert(point, to.get()); }
    Rect convert(const Rect& rect, const std::shared_ptr<View>& to) const { return convert(rect, to.get()); }
    /// Converts from this view's bounds space to the main screen's coordinate space (through
    /// the window's frame; a view in no window ends in its root's superview space).
    Point convert(Point point, ScreenCoordinateSpace) const;
    Rect convert(const Rect& rect, ScreenCoordinateSpace) const;
    /// The reverse: from `from`'s space (window space when null) into this view's.
    Point convertFrom(Point point, const View* from) const;
    Rect convertFrom(const Rect& rect, const View* from) const;

    /// The parts of the view covered by the window's safe-area insets (zero outside a
    /// window), plus the owning controller's additional insets.
    virtual EdgeInsets safeAreaInsets() const;
    /// Bounds inset by `safeAreaInsets`, for anchors.
    std::shared_ptr<LayoutGuide> safeAreaLayoutGuide();
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const EdgeInsets& m) { layoutMargins_ = m; }

    /// The deepest visible, interaction-enabled descendant containing `point` (in this
    /// view's space), or null. Hidden views, views with alpha < 0.01 and views with user
    /// interaction off are skipped.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;

    // ---- constraints -----------------------------------------------------------------------
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool v) { translatesAutoresizing_ = v; }
    /// Active constraints installed on this view.
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    // ---- responder -------------------------------------------------------------------------
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    /// Makes this view its window's first responder (resigning the previous one first).
    /// False when the view cannot, is in no window, or the previous one refused to resign.
    virtual bool becomeFirstResponder();
    /// False when the view refused; true otherwise (also when it was not first responder).
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    /// Asks the first responder within this subtree to resign.
    bool endEditing(bool force);
    /// Whether this responder offers `action` now (the edit menu lists the actions answered
    /// true). `sender` is only compared, as the platform's; a plain view offers none.
    virtual bool canPerformAction(EditAction action, const void* sender) const;

    // ---- gestures --------------------------------------------------------------------------
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // ---- animation (ViewAnimation.cpp) -----------------------------------------------------
    // The animation block runs at once, so the final values are in place when the call
    // returns; the completion runs on the main queue once the clock passed delay + duration
    // (on the next turn of the main queue when animations are disabled), with finished =
    // true, exactly once. Every call is reported to the AnimationObserver.
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    static void animate(double duration, Animations animations, Completion completion = {});
    static void animate(double duration, double delay, AnimationOptions options, Animations animations,
                        Completion completion = {});
    static void animate(double duration, double delay, double springDamping, double springVelocity,
                        AnimationOptions options, Animations animations, Completion completion = {});
    /// Key-frame animation: `animations` may call `addKeyframe`; keyframes run at once.
    static void animateKeyframes(double duration, double delay, AnimationOptions options, Animations animations,
                                 Completion completion = {});
    static void addKeyframe(double relativeStartTime, double relativeDuration, const Animations& animations);
    /// A transition of one view's content (cross-dissolve, flips, curls).
    static void transition(const std::shared_ptr<View>& view, double duration, AnimationOptions options,
                           Animations animations, Completion completion = {});
    /// Replaces `from` by `to` in `from`'s superview (unless `showHideTransitionViews`, which
    /// hides `from` and shows `to`).
    static void transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                           AnimationOptions options, Completion completion = {});
    static void performWithoutAnimation(const Animations& actions);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    /// The duration of the innermost animation block running now (0 outside one).
    static double inheritedAnimationDuration();

    // ---- LayoutItem ------------------------------------------------------------------------
    std::optional<Rect> layoutFrameIn(const View& space) const override;
    std::shared_ptr<View> layoutOwningView() const override;

protected:
    /// For views backed by a special layer (a gradient or shape layer, for example).
    View(const Rect& frame, std::shared_ptr<Layer> layer);
    std::shared_ptr<LayoutItem> layoutItemHandle() override { return weak_from_this().lock(); }

private:
    friend class ViewController;
    friend class Window;
    void adoptLayer() const;
    void insertChild(const std::shared_ptr<View>& view, std::size_t index);
    void detachFromSuperview();
    void boundsSizeChanged(Size oldSize);
    void layoutSubtree();
    void scheduleLayoutPass();
    Point toSuperview(Point p) const;
    Point fromSuperview(Point p) const;
    // A point in the space of this view's root's superview, in this view's space; and back.
    Point fromRootSpace(Point p) const;
    Point toRootSpace(Point p) const;
    const View* root() const;
    // The nearest view holding both this view and `other` (either may be it); none across trees.
    const View* commonAncestor(const View& other) const;
    // A point of this view in the space of `ancestor` (one of its superviews or itself), and back;
    // `movesOnlyUpTo` tells whether the chain to `ancestor` only shifts points (no transform).
    Point toAncestor(Point p, const View* ancestor) const;
    Point fromAncestor(Point p, const View* ancestor) const;
    bool movesOnlyUpTo(const View* ancestor) const;

    mutable std::shared_ptr<Layer> layer_;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;  // the superview owns this view and clears the link when it goes
    bool isWindow_ = false;      // set by Window: finding the window is a walk up the chain
    std::weak_ptr<ViewController> owningController_;
    std::optional<Color> tintColor_;
    bool opaque_ = true;
    ContentMode contentMode_ = ContentMode::scaleToFill;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool exclusiveTouch_ = false;
    bool multipleTouchEnabled_ = false;
    std::string accessibilityIdentifier_;
    SemanticContentAttribute semanticContentAttribute_ = SemanticContentAttribute::unspecified;
    AutoresizingMask autoresizingMask_ = AutoresizingMask::none;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    int displayRequests_ = 0;
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    bool translatesAutoresizing_ = true;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::shared_ptr<LayoutGuide> safeAreaGuide_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
};

} // namespace kestrevane::platform
