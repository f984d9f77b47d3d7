/*
 * Creates constraint records and switches them on and off. Activation resolves the weakly held
 * items to their views, picks a host view and hands the constraint to it; deactivation takes it
 * back from the host remembered in installedOn_. Changes to an active constraint mark the views
 * around its first item for layout rather than laying them out at once.
 */
#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"

#include "KestrevaneSDK/platform/ui/LayoutItem.h"
#include "KestrevaneSDK/platform/ui/UIWarnings.h"
#include "KestrevaneSDK/platform/ui/View.h"

namespace kestrevane::platform {

namespace {

// Climbs from a, starting with a itself, and returns the first view that b descends from, so the
// match nearest to a wins. Null means separate trees.
std::shared_ptr<View> commonAncestor(const std::shared_ptr<View>& a, const std::shared_ptr<View>& b) {
    for (auto v = a; v; v = v->superview())
        if (b->isDescendant(*v)) return v;
    return nullptr;
}

void relayoutAround(const std::shared_ptr<LayoutItem>& item) {
    if (!item) return;
    auto view = item->layoutOwningView();
    if (!view) return;
    // The superview is marked as well because its layout pass is what applies constraints to the
    // view.
    if (auto parent = view->superview()) parent->setNeedsLayout();
    view->setNeedsLayout();
}

} // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<LayoutItem>& firstItem,
                                                         LayoutAttribute firstAttribute, LayoutRelation relation,
                                                         const std::shared_ptr<LayoutItem>& secondItem,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
    auto c = std::make_shared<LayoutConstraint>();
    c->firstItem_ = firstItem;
    c->firstAttribute_ = firstAttribute;
    c->relation_ = relation;
    c->secondItem_ = secondItem;
    // Kept apart from the weak pointer, which cannot tell an item that has died from one that was
    // never given; setActive treats the two cases differently.
    c->hasSecondItem_ = secondItem != nullptr;
    c->secondAttribute_ = secondItem ? secondAttribute : LayoutAttribute::notAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

void LayoutConstraint::setConstant(double c) {
    constant_ = c;
    if (active_) relayoutAround(firstItem());
}

// Needs a constraint owned by a shared_ptr, as make returns. The activating path does not write
// active_ or installedOn_ itself; both are private, with View as the friend class.
void LayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    auto self = shared_from_this();
    if (!active) {
        if (auto host = installedOn_.lock()) host->removeConstraint(self);
        active_ = false;
        installedOn_.reset();
        relayoutAround(firstItem());
        return;
    }
    auto first = firstItem();
    auto firstView = first ? first->layoutOwningView() : nullptr;
    // With the first item or its view gone, the call returns silently and the constraint stays
    // inactive.
    if (!firstView) return;
    std::shared_ptr<View> host = firstView;
    if (hasSecondItem_) {
        auto second = secondItem();
        auto secondView = second ? second->layoutOwningView() : nullptr;
        if (!secondView) return;
        if (auto common = commonAncestor(firstView, secondView)) {
            host = common;
        } else {
            UIWarnings::shared().report("Unable to activate constraint with anchors " +
                                        attributeName(firstAttribute_) + " and " + attributeName(secondAttribute_) +
                                        " because they have no common ancestor.");
        }
    }
    host->addConstraint(self);
    relayoutAround(first);
}

} // namespace kestrevane::platform
