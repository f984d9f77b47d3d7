#pragma once
// An anchor: one attribute of a view or layout guide, from which constraints are made.
// Constraints come back inactive; activate them (or use `LayoutConstraint::activate`).
//
// Platform name mapping: `constraint(equalTo:constant:)` → `constraintEqualTo(anchor, c)`,
// `constraint(greaterThanOrEqualTo:constant:)` → `constraintGreaterThanOrEqualTo(anchor, c)`,
// `constraint(lessThanOrEqualTo:constant:)` → `constraintLessThanOrEqualTo(anchor, c)`,
// `constraint(equalToConstant:)` → `constraintEqualToConstant(c)` (and the >=/<= forms),
// `constraint(equalTo:multiplier:constant:)` → `constraintEqualTo(anchor, multiplier, c)`
// with an explicit `Multiplier{m}` so a constant is never mistaken for a multiplier.
#include <memory>
#include <optional>

#include "KestrevaneSDK/platform/ui/LayoutAttribute.h"

namespace kestrevane::platform {

class LayoutItem;
class LayoutConstraint;

struct Multiplier {
    double value = 1;
};

class LayoutAnchor {
public:
    LayoutAnchor(std::weak_ptr<LayoutItem> item, LayoutAttribute attribute)
        : item_(std::move(item)), attribute_(attribute) {}

    std::shared_ptr<LayoutItem> item() const { return item_.lock(); }
    LayoutAttribute attribute() const { return attribute_; }

    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, Multiplier multiplier,
                                                        double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, Multiplier multiplier,
                                                                     double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutAnchor& other, Multiplier multiplier,
                                                                  double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;

private:
    std::weak_ptr<LayoutItem> item_;
    LayoutAttribute attribute_;
};

} // namespace kestrevane::platform
