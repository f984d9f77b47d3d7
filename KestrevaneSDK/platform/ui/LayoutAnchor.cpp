/*
 * Builds constraint records from one anchor and either a second anchor or a plain constant. The
 * public methods differ just in relation, multiplier and the presence of a second anchor; they
 * meet in the local make, which resolves the anchors and calls LayoutConstraint::make. The record
 * has no effect on layout until it is activated.
 */
#include "KestrevaneSDK/platform/ui/LayoutAnchor.h"

#include "KestrevaneSDK/platform/ui/LayoutConstraint.h"
#include "KestrevaneSDK/platform/ui/LayoutItem.h"

namespace kestrevane::platform {

namespace {
// A null b selects the constant form, with no second item and notAnAttribute: a width anchor with
// c = 44 gives width == 44.
std::shared_ptr<LayoutConstraint> make(const LayoutAnchor& a, LayoutRelation r, const LayoutAnchor* b, double m,
                                       double c) {
    return LayoutConstraint::make(a.item(), a.attribute(), r, b ? b->item() : nullptr,
                                  b ? b->attribute() : LayoutAttribute::notAnAttribute, m, c);
}
} // namespace

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double c) const {
    return make(*this, LayoutRelation::equal, &o, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& o, double c) const {
    return make(*this, LayoutRelation::greaterThanOrEqual, &o, 1, c);
}
// A negative constant insets from the far edge: with c = -16 between two right edges, this edge
// stays at least 16 points left of the other.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& o, double c) const {
    return make(*this, LayoutRelation::lessThanOrEqual, &o, 1, c);
}
// The multiplier scales the other anchor before the constant is added: Multiplier{0.5} and c = 8
// against a width of 200 ask for 108.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, Multiplier m, double c) const {
    return make(*this, LayoutRelation::equal, &o, m.value, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& o, Multiplier m,
                                                                              double c) const {
    return make(*this, LayoutRelation::greaterThanOrEqual, &o, m.value, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& o, Multiplier m,
                                                                           double c) const {
    return make(*this, LayoutRelation::lessThanOrEqual, &o, m.value, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double c) const {
    return make(*this, LayoutRelation::equal, nullptr, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualToConstant(double c) const {
    return make(*this, LayoutRelation::greaterThanOrEqual, nullptr, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualToConstant(double c) const {
    return make(*this, LayoutRelation::lessThanOrEqual, nullptr, 1, c);
}

} // namespace kestrevane::platform
