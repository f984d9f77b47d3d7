/*
 * Keeps a tree of views and the layers behind them: geometry and appearance are stored in the
 * layer, while child order, constraints and layout flags are stored in the view. Insertions run
 * through insertChild, which first takes the view out of an old superview; removal settles the
 * window, first responder and crossing constraints before the links are cut. Size, tree and
 * constraint changes meet in setNeedsLayout, and layoutSubtree later consumes the marks from the
 * top down. A superview owns its children by shared_ptr and they point back with a raw pointer, so
 * the code holds local shared_ptrs while hooks run.
 */
#include "KestrevaneSDK/platform/ui/View.h"

#include <algorithm>

#include "KestrevaneSDK/platform/ui/Application.h"
#include "KestrevaneSDK/platform/ui/ConstraintSolver.h"
#include "KestrevaneSDK/platform/ui/GestureRecognizer.h"
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/LayoutGuide.h"
#include "KestrevaneSDK/platform/ui/ViewController.h"
#include "KestrevaneSDK/platform/ui/Window.h"

namespace kestrevane::platform {

namespace {

// Visits parents before children. The child list is copied after f(root) has run, so children that
// f adds to root are visited too, while later changes to the list do not disturb the loop.
void forEachInSubtree(const std::shared_ptr<View>& root, const std::function<void(const std::shared_ptr<View>&)>& f) {
    f(root);
    auto children = root->subviews();  // a copy: hooks may change the tree
    for (const auto& child : children) forEachInSubtree(child, f);
}

} // namespace

View::View(const Rect& frame) : View(frame, Layer::create()) {}

View::View(const Rect& frame, std::shared_ptr<Layer> layer) : layer_(std::move(layer)) {
    if (!layer_) layer_ = Layer::create();
    layer_->setFrame(frame);
    layer_->setBounds(Rect(Point{}, frame.standardized().size));
}

// Children can outlive this view through other shared_ptrs. Without clearing their raw back
// pointers, walks such as window() and tintColor() would follow a dangling pointer.
View::~View() {
    for (const auto& child : subviews_) child->superview_ = nullptr;
}

// Links the layer to its view on first access, not in the constructor, because weak_from_this() is
// empty until the owning shared_ptr exists. A link to a view that is still alive is left as it is.
void View::adoptLayer() const {
    if (layer_->view_.expired()) layer_->view_ = const_cast<View*>(this)->weak_from_this();
}

const std::shared_ptr<Layer>& View::layer() const {
    adoptLayer();
    return layer_;
}

// ---- geometry -----------------------------------------------------------------------------

Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const Rect& frame) {
    const Size old = layer_->bounds().size;
    layer_->setFrame(frame);
    // Compares the layer's resulting size, so a pure move neither marks layout nor resizes
    // subviews.
    if (!(old == layer_->bounds().size)) boundsSizeChanged(old);
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
    const Size old = layer_->bounds().size;
    layer_->setBounds(bounds);
    if (!(old == bounds.size)) boundsSizeChanged(old);
}

Point View::center() const { return layer_->position(); }
void View::setCenter(Point center) { layer_->setPosition(center); }
AffineTransform View::transform() const { return layer_->affineTransform(); }
void View::setTransform(const AffineTransform& t) { layer_->setAffineTransform(t); }

// Marks this view, then resizes its children by their masks. Each child goes through setFrame,
// which calls this method again with the child's own old size, so a change travels down the
// subtree.
void View::boundsSizeChanged(Size oldSize) {
    setNeedsLayout();
    if (!autoresizesSubviews_) return;
    const Size now = layer_->bounds().size;
    const double dw = now.width - oldSize.width;
    const double dh = now.height - oldSize.height;
    // Distributes a change over the flexible parts in proportion to their current sizes.
    auto distribute = [](double delta, double before, double size, double after, bool flexBefore, bool flexSize,
                         bool flexAfter, double& origin, double& length) {
        // Example: the parent grows from 100 to 130 and a child has x 20, width 60 and right
        // margin 20, with left margin and width flexible. The parts are 20, 60 and 0, the shares
        // 0.25 and 0.75, so x becomes 27.5 and width 82.5, and the right margin stays 20.
        const double parts[3] = {flexBefore ? before : 0, flexSize ? size : 0, flexAfter ? after : 0};
        const int count = int(flexBefore) + int(flexSize) + int(flexAfter);
        if (count == 0) return;
        double total = parts[0] + parts[1] + parts[2];
        double share[3];
        for (int i = 0; i < 3; ++i) {
            const bool flex = i == 0 ? flexBefore : (i == 1 ? flexSize : flexAfter);
            // With nothing to be proportional to, the flexible parts share equally. A child
            // filling its 100 wide parent with both side margins flexible has parts 0 and 0;
            // growth by 40 moves x to 20 and so centres it.
            share[i] = !flex ? 0 : (total > 0 ? parts[i] / total : 1.0 / count);
        }
        origin += delta * share[0];
        // The third share is not applied anywhere: the trailing margin is whatever origin and
        // length leave over.
        length += delta * share[1];
    };
    for (const auto& child : std::vector<std::shared_ptr<View>>(subviews_)) {
        // Children with translatesAutoresizing_ off are placed by the constraint resolver, so
        // masks must not move them as well.
        if (!child->translatesAutoresizing_ || child->autoresizingMask_ == AutoresizingMask::none) continue;
        const AutoresizingMask m = child->autoresizingMask_;
        Rect f = child->frame();
        double x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
        // The margin after the child is measured against the old parent size; with the new one it
        // would already contain the change being distributed.
        distribute(dw, f.origin.x, f.size.width, oldSize.width - f.maxX(),
                   contains(m, AutoresizingMask::flexibleLeftMargin), contains(m, AutoresizingMask::flexibleWidth),
                   contains(m, AutoresizingMask::flexibleRightMargin), x, w);
        distribute(dh, f.origin.y, f.size.height, oldSize.height - f.maxY(),
                   contains(m, AutoresizingMask::flexibleTopMargin), contains(m, AutoresizingMask::flexibleHeight),
                   contains(m, AutoresizingMask::flexibleBottomMargin), y, h);
        child->setFrame(Rect(x, y, w, h));
    }
}

// ---- appearance ---------------------------------------------------------------------------

double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) { layer_->setOpacity(alpha); }
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }
std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }
void View::setBackgroundColor(std::optional<Color> color) { layer_->setBackgroundColor(color); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

Color View::tintColor() const {
    // Follows the raw pointers, not superview(), so an ancestor still under construction also
    // counts.
    for (const View* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> color) { tintColor_ = color; }

void View::setSemanticContentAttribute(SemanticContentAttribute attribute) {
    semanticContentAttribute_ = attribute;
    setNeedsLayout();
}

// Playback and spatial content is fixed left-to-right just as the forced value is. Only
// unspecified falls through to the application's direction; the superview's attribute is not
// consulted.
UserInterfaceLayoutDirection View::effectiveUserInterfaceLayoutDirection() const {
    switch (semanticContentAttribute_) {
    case SemanticContentAttribute::forceRightToLeft: return UserInterfaceLayoutDirection::rightToLeft;
    case SemanticContentAttribute::forceLeftToRight:
    case SemanticContentAttribute::playback:
    case SemanticContentAttribute::spatial: return UserInterfaceLayoutDirection::leftToRight;
    case SemanticContentAttribute::unspecified: break;
    }
    return Application::shared().userInterfaceLayoutDirection();
}

// ---- tree ---------------------------------------------------------------------------------

std::shared_ptr<Window> View::window() const {
    // The static cast below relies on isWindow_ being set by Window alone. The result is null
    // while that window is itself still being constructed.
    for (const View* v = this; v; v = v->superview_)
        if (v->isWindow_)
            return std::static_pointer_cast<Window>(const_cast<View*>(v)->weak_from_this().lock());
    return nullptr;
}

std::shared_ptr<View> View::superview() const {
    return superview_ ? superview_->weak_from_this().lock() : nullptr;
}

bool View::isDescendant(const View& ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == &ancestor) return true;
    return false;
}

void View::addSubview(const std::shared_ptr<View>& view) { insertChild(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) { insertChild(view, index); }

// The index passed on is the slot after the view has been taken out. Moving A above C in [A, B,
// C]: C is at 2, so the slot is 3, lowered to 2 because A sits before C; erasing A and inserting
// at 2 gives [B, C, A]. An unknown sibling means the front.
void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    std::size_t index = it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1;
    if (view && view->superview().get() == this) {
        auto self = std::find(subviews_.begin(), subviews_.end(), view);
        if (self < it) --index;
    }
    insertChild(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    std::size_t index = it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin());
    if (view && view->superview().get() == this) {
        auto self = std::find(subviews_.begin(), subviews_.end(), view);
        // Moving A below C in [A, B, C] lowers slot 2 to 1, which gives [B, A, C].
        if (self < it) --index;
    }
    insertChild(view, index);
}

void View::insertChild(const std::shared_ptr<View>& view, std::size_t index) {
    // Adding a view to itself or to one of its descendants would form a cycle, and the walks up
    // superview_ would never end.
    if (!view || view.get() == this || isDescendant(*view)) return;
    if (view->superview().get() == this) {  // reorder only
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
        return;
    }
    // The argument may refer to an element of the old superview's own list, which the removal
    // erases. The copy stays valid and keeps the view alive between owners.
    auto keep = view;
    keep->removeFromSuperview();
    auto self = weak_from_this().lock();  // null while this view is still being constructed
    // Read once, so the will and did passes agree on whether the window changed, even if a hook
    // alters the tree in between.
    const auto newWindow = window();
    keep->willMoveToSuperview(self);
    if (newWindow)
        forEachInSubtree(keep, [&](const std::shared_ptr<View>& v) {
            if (auto controller = v->owningViewController()) controller->rootViewWindowWillChange(true);
            v->willMoveToWindow(newWindow);
        });
    // Clamped only now, because the hooks above may have removed subviews and left the index past
    // the end.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), keep);
    keep->superview_ = this;
    layer_->addSublayer(keep->layer());
    if (newWindow)
        forEachInSubtree(keep, [](const std::shared_ptr<View>& v) {
            v->didMoveToWindow();
            if (auto controller = v->owningViewController()) controller->rootViewWindowDidChange();
        });
    keep->didMoveToSuperview();
    didAddSubview(keep);
    // Marks made while the view was outside a window scheduled no pass, so it is marked again now
    // that the window can be reached. The superview is marked because its constraints may place
    // the new child.
    keep->setNeedsLayout();
    setNeedsLayout();
}

void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The superview's list may hold the last owner, so without this reference the view could be
    // destroyed halfway through its own removal.
    auto self = shared_from_this();
    parent->willRemoveSubview(self);
    willMoveToSuperview(nullptr);
    // Must be read before the detach below, after which the walk up no longer reaches the window.
    const auto oldWindow = window();
    if (oldWindow) {
        forEachInSubtree(self, [](const std::shared_ptr<View>& v) {
            if (auto controller = v->owningViewController()) controller->rootViewWindowWillChange(false);
            v->willMoveToWindow(nullptr);
        });
        auto responder = oldWindow->firstResponder();
        if (responder && responder->isDescendant(*this)) {
            responder->resignFirstResponder();
            // Cleared whatever resignFirstResponder() returned, so a refusal does not leave the
            // window pointing at a view that is leaving.
            oldWindow->setFirstResponder(nullptr);
        }
    }
    // Constraints held by ancestors that tie this subtree to views outside it go away.
    for (auto a = parent; a; a = a->superview()) {
        // Collected first and deactivated afterwards, so the loop does not rely on the list
        // staying unchanged while constraints are switched off.
        std::vector<std::shared_ptr<LayoutConstraint>> drop;
        for (const auto& c : a->constraints_) {
            auto f = c->firstItem();
            auto s = c->secondItem();
            auto fv = f ? f->layoutOwningView() : nullptr;
            auto sv = s ? s->layoutOwningView() : nullptr;
            const bool fIn = fv && fv->isDescendant(*this);
            const bool sIn = sv && sv->isDescendant(*this);
            // Only a constraint with exactly one end inside the subtree is dropped, such as child
            // leading to sibling trailing. One between two views of the subtree stays, and so does
            // a plain width of 50, which has no second item.
            if (c->hasSecondItem() && fIn != sIn) drop.push_back(c);
        }
        for (const auto& c : drop) c->setActive(false);
    }
    // Cut before the did hooks, so they already see the view without a superview or window.
    detachFromSuperview();
    layer_->removeFromSuperlayer();
    if (oldWindow)
        forEachInSubtree(self, [](const std::shared_ptr<View>& v) {
            v->didMoveToWindow();
            if (auto controller = v->owningViewController()) controller->rootViewWindowDidChange();
        });
    didMoveToSuperview();
    parent->setNeedsLayout();
}

// Cuts the links without hooks or layout marks. The caller must hold a shared_ptr to this view,
// since the erase may release the last other one before superview_ is written.
void View::detachFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    auto& list = parent->subviews_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& v) { return v.get() == this; }), list.end());
    superview_ = nullptr;
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    if (!view || view->superview().get() != this) return;
    // The count still includes the view itself; insertChild clamps it once the view has been taken
    // out.
    insertChild(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (!view || view->superview().get() != this) return;
    insertChild(view, 0);
}

void View::exchangeSubview(std::size_t a, std::size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size()) return;
    std::swap(subviews_[a], subviews_[b]);
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Tags start at 0, so a search for 0 finds the first untagged view, often the receiver itself.
    if (tag_ == tag) return weak_from_this().lock();
    for (const auto& child : subviews_)
        if (auto found = child->viewWithTag(tag)) return found;
    return nullptr;
}

void View::willMoveToSuperview(const std::shared_ptr<View>&) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(const std::shared_ptr<Window>&) {}
void View::didMoveToWindow() {}
void View::didAddSubview(const std::shared_ptr<View>&) {}
void View::willRemoveSubview(const std::shared_ptr<View>&) {}

// ---- layout -------------------------------------------------------------------------------

void View::setNeedsLayout() {
    needsLayout_ = true;
    scheduleLayoutPass();
}

void View::scheduleLayoutPass() {
    // Outside a window only the mark remains; layoutIfNeeded() or a later insertion into a window
    // picks it up.
    if (auto w = window()) w->scheduleLayoutPass();
}

void View::layoutIfNeeded() { layoutSubtree(); }

void View::layoutSubtree() {
    auto self = weak_from_this().lock();  // kept alive while hooks run
    if (needsLayout_) {
        // Cleared before the hooks run, so a setNeedsLayout() made during layout survives as a new
        // mark and is not wiped out.
        needsLayout_ = false;
        auto controller = owningViewController();
        if (controller) controller->viewWillLayoutSubviews();
        layoutSubviews();
        if (controller) controller->viewDidLayoutSubviews();
    }
    // Children are visited even when this view was not marked, as a mark may sit deeper down.
    // Copying after layoutSubviews() brings in subviews added there, and children resized by it
    // are laid out in the same pass.
    auto children = subviews_;
    for (const auto& child : children) child->layoutSubtree();
}

void View::layoutSubviews() { resolveConstraints(*this); }

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    // The origin stays. The base sizeThatFits() returns the current size, so the call matters for
    // subclasses that override it.
    f.size = s;
    setFrame(f);
}

Size View::intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }

void View::invalidateIntrinsicContentSize() {
    // The superview's resolver is what uses the intrinsic size to place this view, so the mark
    // goes there and not on this view.
    if (auto parent = superview()) parent->setNeedsLayout();
}

// ---- constraints --------------------------------------------------------------------------

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    if (!constraint) return;
    if (std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end()) {
        // An active constraint is taken off its present host first, so that it is not held by two
        // views at once. Adding one already in this list only marks layout.
        if (constraint->isActive()) constraint->setActive(false);
        constraints_.push_back(constraint);
        // List entry, active_ and installedOn_ must change together; removeConstraint undoes all
        // three.
        constraint->active_ = true;
        constraint->installedOn_ = weak_from_this();
    }
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    // A constraint not held here is left untouched, even if it is active on another view.
    if (it == constraints_.end()) return;
    constraints_.erase(it);
    constraint->active_ = false;
    constraint->installedOn_.reset();
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) removeConstraint(c);
}

std::shared_ptr<View> View::layoutOwningView() const { return const_cast<View*>(this)->weak_from_this().lock(); }

// Shared ownership is required: for a view without it weak_from_this() stays empty, and its
// children would report no superview.
std::shared_ptr<View> View::create(const Rect& frame) { return std::make_shared<View>(frame); }

} // namespace kestrevane::platform
