#pragma once
// A layout constraint record: first.attribute (relation) second.attribute × multiplier +
// constant, with a priority, an identifier and an active flag. Items are held weakly.
//
// Activating installs the constraint on the nearest common ancestor of its views (the first
// item's view when there is no second item); when the views share no ancestor a warning is
// reported to `UIWarnings` and the constraint is installed on the first item's view.
// Deactivating removes it. Active constraints between a view and its superview, siblings or
// constants are applied by the superview's `layoutIfNeeded` (see View.h). Main thread only.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/ui/LayoutAttribute.h"

namespace kestrevane::platform {

class LayoutItem;
class View;

/// Thrown by `constraints(withVisualFormat...)` for a format it cannot read or that names an
/// unknown view or metric; `what()` starts with "Unable to parse constraint format: ".
class VisualFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    using Metrics = std::map<std::string, double>;
    using Views = std::map<std::string, std::shared_ptr<View>>;

    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<LayoutItem>& firstItem,
                                                  LayoutAttribute firstAttribute, LayoutRelation relation,
                                                  const std::shared_ptr<LayoutItem>& secondItem,
                                                  LayoutAttribute secondAttribute, double multiplier,
                                                  double constant);

    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    /// Constraints for a visual-format string. Supported: an optional "H:" or "V:" prefix;
    /// "|" for the superview; views "[name]" with an optional size predicate list
    /// "(n)", "(>=n)", "(<=n)", "(==n)", "(n@750)", "(metric)", "(==otherView)",
    /// comma-separated; connections "-", "-n-", "-(n)-", "-(>=n)-", "-(n@p)-", "-metric-",
    /// and none (adjacent, 0). The horizontal axis uses leading/trailing. Edge constraints
    /// read as on the platform: "|-n-[v]" gives v.leading == superview.leading + n;
    /// "[v]-n-|" gives superview.trailing == v.trailing + n; "[a]-n-[b]" gives
    /// b.leading == a.trailing + n. A lone "-" is the standard spacing: 8 between views, 20 to
    /// the superview. Throws VisualFormatError.
    static std::vector<std::shared_ptr<LayoutConstraint>> constraints(const std::string& visualFormat,
                                                                      const Metrics& metrics,
                                                                      const Views& views);

    std::shared_ptr<LayoutItem> firstItem() const { return firstItem_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    std::shared_ptr<LayoutItem> secondItem() const { return secondItem_.lock(); }
    /// True when the constraint was made with a second item (even if it is gone now).
    bool hasSecondItem() const { return hasSecondItem_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    void setConstant(double c);
    float priority() const { return priority_; }
    void setPriority(float p) { priority_ = p; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    bool isActive() const { return active_; }
    void setActive(bool active);

private:
    friend class View;
    std::weak_ptr<LayoutItem> firstItem_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutRelation relation_ = LayoutRelation::equal;
    std::weak_ptr<LayoutItem> secondItem_;
    bool hasSecondItem_ = false;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    float priority_ = LayoutPriority::required;
    std::string identifier_;
    bool active_ = false;
    std::weak_ptr<View> installedOn_;
};

} // namespace kestrevane::platform
